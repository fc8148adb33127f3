#include "core/storage_services/secure_key_store.h"
#include "core/storage_services/storage_errors.h"

#include "coro_test.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
// GLib names a struct member after Qt's `signals` keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// A keyring that takes every call and answers none, as one waiting on a prompt nobody can see.
class SilentSecretService final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        calls << message.member();
        return true;
    }
    QStringList calls;
};

} // namespace

TEST(KeychainSecureKeyStore, AKeyringThatNeverAnswersHoldsNoLaterOperation)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon here";
    // A session bus of the test's own, where the silent service holds the keyring's name.
    QProcess bus;
    bus.start(
        QStringLiteral("dbus-daemon"), { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // The keyring library's connection is the process's shared one, which ends the process when
    // its bus goes; this bus goes with the test.
    GDBusConnection *shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("silent-keyring"));
        SilentSecretService service;
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
        ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));

        KeychainSecureKeyStore store(QStringLiteral("zelmor-test"), std::chrono::milliseconds(400));
        EXPECT_THROW(runUntilDone(store.remove(QStringLiteral("a")), 5000), SecureStoreException);
        const qsizetype afterFirst = service.calls.size();
        EXPECT_GT(afterFirst, 0);
        // Each later operation reaches the keyring and gives up in its own time, not behind the first.
        EXPECT_THROW(runUntilDone(store.write(QStringLiteral("b"), QStringLiteral("v")), 5000), SecureStoreException);
        const qsizetype afterSecond = service.calls.size();
        EXPECT_GT(afterSecond, afterFirst);
        EXPECT_THROW(runUntilDone(store.read(QStringLiteral("c")), 5000), SecureStoreException);
        EXPECT_GT(service.calls.size(), afterSecond);
        connection.unregisterObject(QStringLiteral("/"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("silent-keyring"));
    bus.kill();
    bus.waitForFinished(2000);
    g_object_unref(shared);
}
