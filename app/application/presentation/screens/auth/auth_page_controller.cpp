/*
 * Takes a filled-in sign-in form through three stages: synchronous field checks in submit(), an
 * awaited preflight decision in run(), then one server request, either a login or a device
 * approval request. The answer ends as a status text shown on the form and as a notification, or,
 * for an account that may enter, as stored session flags followed by navigation. The coroutines
 * can resume after the screen was closed, so a QPointer to the controller is tested before its
 * status is touched. Every visible change is announced through the single changed() signal.
 */
#include "application/presentation/screens/auth/auth_page_controller.h"

#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "features/cli_004/presentation/cli_004_auth_workflow_context.h"
#include "observability/cli_004/cli_004_auth_status_policy.h"
#include "security/cli_004/cli_004_auth_preflight.h"

#include <QPointer>
#include <QRegularExpression>

namespace zelmor {

namespace {

// Refuses code units below 32 and also 127, so a tab or line break inside a text fails while a
// space (32) passes. Callers that trim first accept such characters at the ends, because trimming
// has already removed them.
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

} // namespace

AuthPageController::AuthPageController(QObject *parent)
    : AuthPageController(signInServices(), prefs(), Clock::instance(), parent)
{ }

// The attempt policy is built on the same preferences store and clock as the controller. Both are
// held by reference and must outlive it. The panel's context is read at once, so its properties
// are filled before the view binds to them.
AuthPageController::AuthPageController(
    std::shared_ptr<SignInServices> services, SharedPrefsStorageService &prefs, Clock &clock, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _prefs(prefs)
    , _preflight(std::make_unique<Cli004AuthPreflightPolicy>(prefs, clock))
{
    refreshContext();
}

AuthPageController::~AuthPageController() = default;

void AuthPageController::refreshContext()
{
    Cli004AuthWorkflowContext context;
    // A StateError from the stored choice must not escape, because the constructor calls this
    // method and the screen could then not be created. The fallback context fills the panel
    // instead.
    try {
        context = Cli004AuthWorkflowContext::fromPrefs(_prefs);
    } catch (const StateError &) {
        context = Cli004AuthWorkflowContext::fallback();
    }
    _trustedReady = context.trustedBootstrapReady;
    _routeLabel = context.routeLabel;
    _diagnosticCode = context.diagnosticCode.value_or(QString());
    Q_EMIT changed();
}

void AuthPageController::setTexts(const QString &name, const QString &login, const QString &password)
{
    _name = name;
    _login = login;
    _password = password;
    Q_EMIT changed();
}

// Only the request form has a name, so in login mode any text passes. The length is measured after
// trimming: 80 characters with spaces around them pass, 81 do not.
QString AuthPageController::validateName(const QString &text, bool requestMode)
{
    if (!requestMode)
        return {};
    const QString t = text.trimmed();
    if (t.isEmpty())
        return l10n(QStringLiteral("auth.enterName"));
    if (hasControlCharacters(t) || t.size() > 80)
        return l10n(QStringLiteral("auth.invalidName"));
    return {};
}

bool AuthPageController::looksLikeContact(const QString &text)
{
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    static const QRegularExpression phone(QStringLiteral("^\\+?[0-9][0-9\\s().-]{5,}$"));
    return email.match(text).hasMatch() || phone.match(text).hasMatch();
}

QString AuthPageController::validateLogin(const QString &text, bool requestMode)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return l10n(requestMode ? QStringLiteral("auth.enterContact") : QStringLiteral("auth.enterUsername"));
    if (hasControlCharacters(t) || t.size() > 120)
        return l10n(QStringLiteral("auth.invalidLogin"));
    // The contact form is demanded only for a request; in login mode the text may be any user
    // name.
    if (requestMode && !looksLikeContact(t))
        return l10n(QStringLiteral("auth.invalidContact"));
    return {};
}

// Only the emptiness test trims. The other checks see the raw text because the password is sent
// exactly as typed: " ab " counts as four characters, and a leading tab is refused here although
// the login field would drop it.
QString AuthPageController::validatePassword(const QString &text)
{
    if (text.trimmed().isEmpty())
        return l10n(QStringLiteral("auth.enterPassword"));
    if (hasControlCharacters(text) || text.size() > 256)
        return l10n(QStringLiteral("auth.invalidPassword"));
    return {};
}

QString AuthPageController::accountStatusMessage(const AccountProfileEntity &account)
{
    // A text delivered with the account wins over the built-in ones unless it is blank.
    const QString own = account.statusMessage.value_or(QString()).trimmed();
    if (!own.isEmpty())
        return own;
    const QString s = accountStatusName(account.status);
    // The status name becomes the end of the text key, so "blocked" reads "auth.status.blocked". A
    // new name in this list needs a text under that key.
    if (s == QLatin1String("pending") || s == QLatin1String("rejected") || s == QLatin1String("blocked") || s == QLatin1String("duplicate"))
        return l10n(QStringLiteral("auth.status.") + s);
    return l10n(QStringLiteral("auth.status.approved"));
}

QString AuthPageController::registrationStatusMessage(const AccountProfileEntity &account)
{
    const QString own = account.statusMessage.value_or(QString()).trimmed();
    if (!own.isEmpty())
        return own;
    const QString s = accountStatusName(account.status);
    // After a request, "pending" and "approved" have their own wording, the refusals share the
    // login texts, and any other status is reported as submitted.
    if (s == QLatin1String("pending") || s == QLatin1String("approved"))
        return l10n(QStringLiteral("auth.registration.") + s);
    if (s == QLatin1String("rejected") || s == QLatin1String("blocked") || s == QLatin1String("duplicate"))
        return l10n(QStringLiteral("auth.status.") + s);
    return l10n(QStringLiteral("auth.registration.submitted"));
}

void AuthPageController::setStatus(std::optional<Status> status)
{
    _hasStatus = status.has_value();
    // Clearing also resets the stored status, so the message and both flags do not keep values of
    // the previous one.
    _status = status.value_or(Status {});
    Q_EMIT changed();
}

// Shows a final result both on the form and as a notification. The loading texts go through
// setStatus() directly and so raise no notification.
void AuthPageController::showStatus(const QString &text, bool error)
{
    setStatus(Status { text, error, false });
    if (error)
        AppNotifications::instance().error(text);
    else
        AppNotifications::instance().info(text);
}

void AuthPageController::switchMode(bool request)
{
    // Choosing the current mode again must not wipe a status that is still showing.
    if (request == _requestMode)
        return;
    _requestMode = request;
    setStatus(std::nullopt);
}

void AuthPageController::openTrustedSetup()
{
    _services->push(QStringLiteral("server_setup"), { { QStringLiteral("from"), QStringLiteral("auth") } });
}

void AuthPageController::forgotPassword()
{
    AppNotifications::instance().info(l10n(QStringLiteral("auth.forgotPasswordUnavailable")));
}

void AuthPageController::submit()
{
    // All checks run before the decision, so every faulty field gets its message at once. The
    // password is not part of a request, and its old error is cleared there.
    _nameError = validateName(_name, _requestMode);
    _loginError = validateLogin(_login, _requestMode);
    _passwordError = _requestMode ? QString() : validatePassword(_password);
    Q_EMIT changed();
    if (!_nameError.isEmpty() || !_loginError.isEmpty() || !_passwordError.isEmpty())
        return;
    startDetached(run(), QStringLiteral("auth_page"));
}

QCoro::Task<> AuthPageController::run()
{
    QPointer<AuthPageController> self(this);
    // The mode is copied before the first wait, so switching it during the preflight cannot send
    // the form down a different path than the one the preflight allowed.
    const bool request = _requestMode;
    if (_preflight) {
        const Cli004AuthAction action = request ? Cli004AuthAction::deviceRegistration : Cli004AuthAction::login;
        const Cli004AuthPreflightDecision decision = co_await _preflight->evaluate(action);
        if (!self)
            co_return;
        if (!decision.allowed) {
            showStatus(l10n(decision.reason == QLatin1String("trusted_setup_required") ? QStringLiteral("auth.trustedSetupRequired")
                                                                                       : QStringLiteral("auth.tryLater")),
                true);
            co_return;
        }
    }
    if (request)
        co_await requestDeviceRegistration(_name.trimmed(), _login.trimmed());
    else
        co_await loginWithCustomerPanel(_login.trimmed(), _password);
}

// The texts are taken by value because they must live in the coroutine's frame across the waits.
QCoro::Task<> AuthPageController::loginWithCustomerPanel(QString login, QString password)
{
    // The flag is raised only after the preflight, so two quick submits can both get this far; the
    // second ends here without a status.
    if (_busy)
        co_return;
    QPointer<AuthPageController> self(this);
    _busy = true;
    setStatus(Status { l10n(QStringLiteral("auth.signingIn")), false, true });
    const Result<AccountProfileEntity> answer = co_await _services->login(login, password, QString());
    if (!self)
        co_return;
    _busy = false;
    if (answer.isLeft()) {
        const Cli004AuthStatusMessage status = Cli004AuthStatusPolicy::fromFailureMessage(answer.leftValue().message());
        showStatus(status.localised ? l10n(status.textOrKey) : status.textOrKey, true);
        co_return;
    }
    const AccountProfileEntity &account = answer.rightValue();
    if (account.canEnterApp()) {
        co_await _preflight->clearForActiveScope(Cli004AuthAction::login);
        // The session flags are stored before navigating, so the next screen already finds them.
        // An account that may not enter gets the opposite: the login flag goes to false and the
        // mode is removed.
        co_await _prefs.setBoolValue(SessionKeys::isUserLogin, true);
        co_await _prefs.setStringValue(SessionKeys::authMode, QStringLiteral("logged_in"));
        if (self)
            _services->goReplacingHistory(QStringLiteral("ptt"));
        co_return;
    }
    co_await _prefs.setBoolValue(SessionKeys::isUserLogin, false);
    co_await _prefs.removeKey(SessionKeys::authMode);
    if (self)
        showStatus(accountStatusMessage(account), true);
}

// Works like the login but never opens the application: even an approved account is stored as not
// logged in and only gets a status text.
QCoro::Task<> AuthPageController::requestDeviceRegistration(QString name, QString contact)
{
    if (_busy)
        co_return;
    QPointer<AuthPageController> self(this);
    _busy = true;
    setStatus(Status { l10n(QStringLiteral("auth.requesting")), false, true });
    const Result<AccountProfileEntity> answer = co_await _services->signup(name, contact, QString(), QStringLiteral("1.0.0+4"));
    if (!self)
        co_return;
    _busy = false;
    if (answer.isLeft()) {
        const Cli004AuthStatusMessage status = Cli004AuthStatusPolicy::fromFailureMessage(answer.leftValue().message());
        showStatus(status.localised ? l10n(status.textOrKey) : status.textOrKey, true);
        co_return;
    }
    const AccountProfileEntity &account = answer.rightValue();
    co_await _preflight->clearForActiveScope(Cli004AuthAction::deviceRegistration);
    co_await _prefs.setBoolValue(SessionKeys::isUserLogin, false);
    co_await _prefs.removeKey(SessionKeys::authMode);
    // Only a rejected or blocked account is shown as an error; a pending, approved or duplicate
    // one appears as information.
    if (self)
        showStatus(
            registrationStatusMessage(account), account.status == AccountStatus::rejected || account.status == AccountStatus::blocked);
}

} // namespace zelmor
