#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// What a sign-in, guest entry or join request answered: a failure sentence, or an account.
struct AccountAnswer
{
    std::optional<QString> failure;
    bool canEnterApp = false;
    bool mustChangePassword = false;
    QString statusMessage;
    // "pending", "approved", "rejected", "blocked", "duplicate" or "guest".
    QString status;
};

struct SavedLogin
{
    QString userName;
    QString password;
};

// Everything the sign-in screens ask of the account and server services. Members left empty
// are services not in the application yet: their steps are skipped, or answer as a failure.
struct SignInServices
{
    SharedPrefsStorageService *prefs = nullptr;

    // Sends the address to the page's server configuration state holder; its answer comes back
    // through the page controller's serverSaved() / serverFailed().
    std::function<void(const QString &host)> validateAndSaveServer;
    std::function<QCoro::Task<bool>()> isGuestAccessAllowed;
    std::function<QCoro::Task<AccountAnswer>(QString login, QString password, QString connectionCode)> login;
    std::function<QCoro::Task<AccountAnswer>()> guestLogin;
    std::function<QCoro::Task<AccountAnswer>(QString name, QString contact, QString password, QString appVersion)> signup;

    std::function<QCoro::Task<QStringList>()> savedDomains;
    std::function<QCoro::Task<std::optional<SavedLogin>>(QString domain)> savedLoginFor;
    std::function<QCoro::Task<>(QString domain, QString userName, QString password)> saveLogin;
    std::function<QCoro::Task<>(QString domain)> forgetLogin;
    std::function<QCoro::Task<>(QString host, QString password, QString identifier)> updateSavedPassword;

    // The password change service: answers one of "changed", "tooShort", "tooLong",
    // "confirmationMismatch", "reused", "signedOut", "offline", "tooManyAttempts", "serverError".
    std::function<QCoro::Task<QString>(QString newPassword, QString confirmation)> changePassword;
    // Clears the stored sign-in (the route guard's stale sign-in clearing).
    std::function<QCoro::Task<>()> signOut;

    std::function<QCoro::Task<>()> refreshProxy;
    std::function<QString()> panelDirectoryOrigin;

    std::function<void(const QString &route)> goReplacingHistory;
    std::function<void(const QString &route, const QVariantMap &query)> go;
    std::function<void(const QString &route, const QVariantMap &query)> push;

    // The services of the running application that exist so far.
    static SignInServices production();
};

// Process-wide override of production() for screen tests.
void setSignInServicesForTests(std::optional<SignInServices> services);
SignInServices currentSignInServices();

} // namespace zelmor
