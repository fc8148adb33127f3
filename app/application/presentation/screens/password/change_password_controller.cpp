/*
 * Checks a new password typed twice, sends it and leaves the screen by signing out. submit()
 * validates locally and starts run(), which awaits the service and then either leaves or stores
 * the outcome's name, from which the failure text, its key and the retry label are derived. While
 * run() works, _busy turns away a second submit and the way back. leave() is the one exit: it
 * signs out first and then goes to the server_setup route.
 */
#include "application/presentation/screens/password/change_password_controller.h"

#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/config/server_choice_keys.h"
#include "core/localization/ptt_localizations.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>
#include <QUrl>

namespace zelmor {

// The constructor QML uses, with the app's own services; the other one takes them from its caller.
ChangePasswordController::ChangePasswordController(QObject *parent)
    : ChangePasswordController(signInServices(), prefs(), parent)
{ }

ChangePasswordController::ChangePasswordController(
    std::shared_ptr<SignInServices> services, SharedPrefsStorageService &prefs, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _prefs(prefs)
{ }

// Sets both fields under a single changed().
void ChangePasswordController::setTexts(const QString &newPassword, const QString &confirmation)
{
    _newPassword = newPassword;
    _confirmation = confirmation;
    Q_EMIT changed();
}

// An outcome without an entry, serverError among them, gets the general failure text. An empty
// outcome would too, so failureText() and failureKey() test for it first.
QString ChangePasswordController::messageKeyFor(const QString &outcome)
{
    static const QHash<QString, QString> keys = {
        { QStringLiteral("tooShort"), QStringLiteral("password.tooShort") },
        { QStringLiteral("tooLong"), QStringLiteral("password.tooLong") },
        { QStringLiteral("confirmationMismatch"), QStringLiteral("password.mismatch") },
        { QStringLiteral("reused"), QStringLiteral("password.reused") },
        { QStringLiteral("signedOut"), QStringLiteral("password.signedOut") },
        { QStringLiteral("offline"), QStringLiteral("password.offline") },
        { QStringLiteral("tooManyAttempts"), QStringLiteral("password.tooMany") },
    };
    return keys.value(outcome, QStringLiteral("password.failed"));
}

// These names are the keys of messageKeyFor() and are compared in retryLabel(), so a renamed one
// has to change there as well.
QString ChangePasswordController::outcomeName(PasswordChangeOutcome outcome)
{
    // Without a default label the compiler can warn about a new enum value that has no case.
    switch (outcome) {
    case PasswordChangeOutcome::changed:
        return QStringLiteral("changed");
    case PasswordChangeOutcome::tooShort:
        return QStringLiteral("tooShort");
    case PasswordChangeOutcome::tooLong:
        return QStringLiteral("tooLong");
    case PasswordChangeOutcome::confirmationMismatch:
        return QStringLiteral("confirmationMismatch");
    case PasswordChangeOutcome::reused:
        return QStringLiteral("reused");
    case PasswordChangeOutcome::signedOut:
        return QStringLiteral("signedOut");
    case PasswordChangeOutcome::offline:
        return QStringLiteral("offline");
    case PasswordChangeOutcome::tooManyAttempts:
        return QStringLiteral("tooManyAttempts");
    case PasswordChangeOutcome::serverError:
        break;
    }
    return QStringLiteral("serverError");
}

QString ChangePasswordController::failureText() const
{
    return _lastOutcome.isEmpty() ? QString() : l10n(messageKeyFor(_lastOutcome));
}

// The other outcomes, tooManyAttempts included, give false.
bool ChangePasswordController::retryLabel() const
{
    return _lastOutcome == QLatin1String("offline") || _lastOutcome == QLatin1String("serverError");
}

// Both fields are checked before anything returns, so they can show errors together: "abc" against
// "abd" is too short and a mismatch. Length counts UTF-16 units, so 9 fail and 10 pass; an upper
// limit is not checked here and comes back as the tooLong outcome.
void ChangePasswordController::submit()
{
    if (_busy)
        return;
    // Passwords are checked as typed: spaces at either end count.
    if (_newPassword.isEmpty())
        _newPasswordError = l10n(QStringLiteral("password.empty"));
    else if (_newPassword.size() < 10)
        _newPasswordError = l10n(QStringLiteral("password.tooShort"));
    else
        _newPasswordError.clear();
    // An exact comparison; two empty fields match, so only the empty-password error shows.
    _confirmationError = _confirmation != _newPassword ? l10n(QStringLiteral("password.mismatch")) : QString();
    // Emitted even when the checks pass, so that errors from the previous try disappear.
    Q_EMIT changed();
    if (!_newPasswordError.isEmpty() || !_confirmationError.isEmpty())
        return;
    // A QCoro task runs at once up to its first await, so _busy is already true when submit()
    // returns.
    startDetached(run(), QStringLiteral("change_password"));
}

QCoro::Task<> ChangePasswordController::run()
{
    QPointer<ChangePasswordController> self(this);
    _busy = true;
    // Removes the earlier failure note while the new request runs.
    _lastOutcome.clear();
    Q_EMIT changed();
    PasswordChangeOutcome outcome = PasswordChangeOutcome::serverError;
    try {
        outcome = co_await _services->changePassword(_newPassword, _confirmation);
        // The screen may have been destroyed during the await, and members must not be touched
        // then.
        if (!self)
            co_return;
        if (outcome == PasswordChangeOutcome::changed) {
            // The server has the new password: a failure to remember it must not keep the
            // user here.
            try {
                co_await rememberNewPassword();
            } catch (...) {
                GuardedZone::report(std::current_exception(), QStringLiteral("change_password"));
            }
            if (self)
                co_await leave(QStringLiteral("password_changed"));
            // Returns with _busy still set: the screen is being left and takes no further request.
            co_return;
        }
        // No failure note is shown for an ended session; the notice in the route's query carries
        // the reason.
        if (outcome == PasswordChangeOutcome::signedOut) {
            co_await leave(QStringLiteral("session_ended"));
            co_return;
        }
    } catch (...) {
        // A service that throws instead of answering (a keyring read error, say) must not
        // leave the screen busy with every way out disabled.
        GuardedZone::report(std::current_exception(), QStringLiteral("change_password"));
        outcome = PasswordChangeOutcome::serverError;
    }
    if (!self)
        co_return;
    _busy = false;
    _lastOutcome = outcomeName(outcome);
    Q_EMIT changed();
}

// Passes the new password on for the current server and the last sign-in name. Without a usable
// server address it ends quietly.
QCoro::Task<> ChangePasswordController::rememberNewPassword()
{
    const QUrl url(_prefs.getStringValue(ServerChoiceKeys::activeBaseUrl).value_or(QString()).trimmed());
    // An address without a scheme parses as a path with an empty host, so it is skipped like a
    // blank one.
    if (!url.isValid() || url.host().isEmpty())
        co_return;
    QString host = url.host().toLower();
    // port() is -1 when none is given. Host:8443 becomes host:8443, while Host:443 and Host:80
    // become host.
    if (url.port() != -1 && url.port() != 80 && url.port() != 443)
        host += QLatin1Char(':') + QString::number(url.port());
    const QString identifier = _prefs.getStringValue(SessionKeys::lastSignInIdentifier).value_or(QString()).trimmed();
    // Copied into the coroutine, so typing in the field cannot change it during the await.
    const QString password = _newPassword;
    co_await _services->updateSavedPassword(host, password, identifier);
}

// Refused while run() is under way, so that signing out and the password request do not overlap.
void ChangePasswordController::leaveForSignIn()
{
    if (_busy)
        return;
    startDetached(leave(QString()), QStringLiteral("change_password"));
}

void ChangePasswordController::back()
{
    leaveForSignIn();
}

// Takes the notice by value because the coroutine outlives the caller's temporary string.
QCoro::Task<> ChangePasswordController::leave(QString notice)
{
    QPointer<ChangePasswordController> self(this);
    co_await _services->signOut();
    if (!self)
        co_return;
    // An empty notice leaves the query empty, as when the user goes back unprompted.
    QVariantMap query;
    if (!notice.isEmpty())
        query.insert(QStringLiteral("notice"), notice);
    _services->go(QStringLiteral("server_setup"), query);
}

} // namespace zelmor
