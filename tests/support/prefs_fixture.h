#pragma once

#include "composition/injection.h"
#include "core/di/service_locator.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include "coro_test.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zelmor::testing {

// A preferences store in a temporary folder with secrets in memory, on virtual time.
class PrefsFixture : public ::testing::Test
{
protected:
    void SetUp() override { runUntilDone(prefs.init()); }

    void setString(const QString &key, const QString &value) { runUntilDone(prefs.setStringValue(key, value)); }
    void setBool(const QString &key, bool value) { runUntilDone(prefs.setBoolValue(key, value)); }
    void setSecure(const QString &key, const QString &value) { runUntilDone(prefs.setSecureStringValue(key, value)); }
    std::optional<QString> string(const QString &key) const { return prefs.getStringValue(key); }
    std::optional<QString> secure(const QString &key) { return runUntilDone(prefs.getSecureStringValue(key)); }

    QTemporaryDir dir;
    VirtualClock clock;
    ScopedClock scoped { clock };
    SharedPrefsStorageService prefs { std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")), clock };
};

// A preferences store in a temporary folder with secrets in memory, for views that run the
// production root view: `registerInLocator` registers every service on it, as start-up does.
struct TestPrefs
{
    TestPrefs() { runUntilDone(service->init()); }
    ~TestPrefs()
    {
        if (registered)
            sl().reset();
    }
    void registerInLocator()
    {
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(service);
        runUntilDone(configureDependencies());
        registered = true;
    }

    QTemporaryDir dir;
    std::shared_ptr<SharedPrefsStorageService> service
        = std::make_shared<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")));
    bool registered = false;
};

} // namespace zelmor::testing
