#pragma once

#include "core/time/clock.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

enum class Cli004AuthAction { login, deviceRegistration };

struct Cli004AuthPreflightDecision
{
    bool allowed = false;
    QString reason; // "ready", "trusted_setup_required", "local_auth_rate_limited"
    std::optional<qint64> retryAfterMs; // only with "local_auth_rate_limited"
};

// Lets a sign-in or registration request go out only to a trusted server and only while this
// device stays inside its per-server attempt window. Windows live in the preferences, so a
// restart does not reset them.
class Cli004AuthPreflightPolicy
{
public:
    explicit Cli004AuthPreflightPolicy(SharedPrefsStorageService &storage, Clock &clock = Clock::instance());

    // When it allows, the attempt is already counted.
    QCoro::Task<Cli004AuthPreflightDecision> evaluate(Cli004AuthAction action);
    QCoro::Task<> clearForActiveScope(Cli004AuthAction action);

    // The attempt-window bucket of the stored server choice.
    [[nodiscard]] QString scopeKey() const;
    static QString normalizeBucketKey(const QString &text);

private:
    SharedPrefsStorageService &_storage;
    Clock &_clock;
};

} // namespace zelmor
