#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zelmor {

class HttpClient;
class SharedPrefsStorageService;

enum class PasswordChangeOutcome {
    changed,
    tooShort,
    tooLong,
    confirmationMismatch,
    reused,
    signedOut,
    offline,
    tooManyAttempts,
    serverError,
};

struct PasswordChangeResult
{
    PasswordChangeOutcome outcome;
};

// Sends a new password on the update client (auth step: bearer token, one renewal on a 401)
// and turns the answer into one outcome for the password change screen.
class PasswordChangeService
{
public:
    PasswordChangeService(std::shared_ptr<HttpClient> client, SharedPrefsStorageService &prefs);
    QCoro::Task<PasswordChangeResult> change(QString newPassword, QString confirmation);

private:
    std::shared_ptr<HttpClient> _client;
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
