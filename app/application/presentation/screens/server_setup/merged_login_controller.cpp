/*
 * Turns a press of sign in, guest or join into one chain of awaited steps. startAction() settles
 * the host from the typed address or panel code, has the server configuration holder verify and
 * save it, and only then runs the step for the pressed button. _busy spans the chain and keeps a
 * second press out. The page can be destroyed during a wait, so the coroutines hold a QPointer to
 * it and check that before touching members again. useServerConfig() has to supply a holder before
 * a button is pressed, or validation answers with an error.
 */
#include "application/presentation/screens/server_setup/merged_login_controller.h"

#include "application/data/data_sources/server/server_selectors.h"
#include "application/presentation/manager/blocs/server_config/server_config_bloc.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace zelmor {

namespace {

const QString kNotOnForGuests = QStringLiteral("Guest access is not turned on for this server.");
const QString kServerFirst = QStringLiteral("Enter the server address first.");

// The states that answer a request to validate and save a server.
bool answersValidation(const ServerConfigState &state)
{
    return state.kind == ServerConfigState::Kind::validatedAndSaved || state.kind == ServerConfigState::Kind::error;
}

} // namespace

MergedLoginController::MergedLoginController(QObject *parent)
    : MergedLoginController(signInServices(), prefs(), parent)
{ }

// Services are shared, so a running sign-in can keep them beyond the page. The preferences are
// held by reference and must outlive the controller.
MergedLoginController::MergedLoginController(std::shared_ptr<SignInServices> services, SharedPrefsStorageService &prefs, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _prefs(prefs)
{ }

MergedLoginController::~MergedLoginController() = default;

void MergedLoginController::setServerText(const QString &text)
{
    if (_serverText == text)
        return;
    _serverText = text;
    Q_EMIT changed();
}

void MergedLoginController::setUserName(const QString &text)
{
    if (_userName == text)
        return;
    _userName = text;
    Q_EMIT changed();
}

void MergedLoginController::setPassword(const QString &text)
{
    if (_password == text)
        return;
    _password = text;
    Q_EMIT changed();
}

void MergedLoginController::setTab(int tab)
{
    // The tab is locked while an action runs; the text setters are not, which is why the actions
    // copy the fields they need later.
    if (_busy || _tab == tab)
        return;
    _tab = tab;
    Q_EMIT changed();
}

void MergedLoginController::setBusy(bool busy)
{
    _busy = busy;
    Q_EMIT changed();
}

// Decides whether the text is a panel code or an address. "abc1" and "abc1-north" pass;
// "example.org" fails on the dot, "ab" is shorter than three characters, and "abc1-north-2" has a
// second dash. The reserved words further down would match the pattern, so they are ruled out
// before it is tried.
bool MergedLoginController::looksLikeCode(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (const QChar c : { QChar('.'), QChar('/'), QChar(':'), QChar('_'), QChar(' ') })
        if (t.contains(c))
            return false;
    static const QStringList words
        = { QStringLiteral("panel"), QStringLiteral("staging"), QStringLiteral("local"), QStringLiteral("localmock") };
    if (words.contains(t.toLower()))
        return false;
    static const QRegularExpression code(QStringLiteral("^[0-9A-Za-z]{3,}(-[0-9A-Za-z]+)?$"));
    return code.match(t).hasMatch();
}

std::pair<QString, QString> MergedLoginController::splitCode(const QString &text)
{
    const QString t = text.trimmed();
    // Cuts at the first dash: "abc1-north" gives "abc1" and "north", while "abc1" gives an empty
    // second part.
    const int dash = t.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return { t, QString() };
    return { t.left(dash), t.mid(dash + 1) };
}

std::optional<QString> MergedLoginController::activeDomain() const
{
    const QString base = _prefs.getStringValue(ServerChoiceKeys::activeBaseUrl).value_or(QString()).trimmed();
    if (base.isEmpty())
        return std::nullopt;
    const QUrl url(base);
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty() || host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"))
        return std::nullopt;
    if (url.port() != -1 && url.port() != 80 && url.port() != 443)
        return host + QLatin1Char(':') + QString::number(url.port());
    return host;
}

// Starts the write without waiting for it, so later steps must not count on the value being stored
// yet. restoreBranchScope() writes the same two keys again and does wait.
void MergedLoginController::writeLater(const QString &key, const QString &value)
{
    startDetached(_prefs.setStringValue(key, value), QStringLiteral("merged_login"));
}

// --- Opening -------------------------------------------------------------------------------------

void MergedLoginController::open(const QString &importValue, const QString &notice)
{
    _notice = notice.trimmed();
    // Set before the detached load starts, so the field does not have to wait for storage.
    if (!importValue.trimmed().isEmpty())
        setServerText(importValue.trimmed());
    startDetached(loadSaved(importValue.trimmed()), QStringLiteral("merged_login"));
}

QCoro::Task<> MergedLoginController::loadSaved(QString importValue)
{
    // Taken before the first await: once the page is gone, reading even one member through `this`
    // would be a use after free, so self is tested after each wait.
    QPointer<MergedLoginController> self(this);
    const QStringList domains = co_await _services->savedDomains();
    if (!self)
        co_return;
    _savedDomains = domains;
    Q_EMIT changed();
    if (!importValue.isEmpty()) {
        co_await fillFor(importValue);
        if (!self)
            co_return;
    }
    // Guest access is only asked about when an address is in the field and a non-local server is
    // already stored. On a first start the question waits until the guest button is pressed.
    if (!_serverText.trimmed().isEmpty() && activeDomain())
        co_await refreshGuestAccess();
}

// Relies on open() having stored the notice. Any other word, or none, shows nothing.
void MergedLoginController::sayWhyWeAreHere()
{
    if (_notice == QLatin1String("password_changed"))
        AppNotifications::instance().success(l10n("password.savedSignInAgain"));
    else if (_notice == QLatin1String("session_ended"))
        AppNotifications::instance().error(l10n("password.signedOut"));
}

QCoro::Task<> MergedLoginController::refreshGuestAccess()
{
    QPointer<MergedLoginController> self(this);
    try {
        const bool allowed = co_await _services->isGuestAccessAllowed();
        if (!self)
            co_return;
        // Set only after an answer arrived. When the check throws, the flag keeps its earlier
        // value, so guest() does not mistake a failed check for a refusal.
        _guestChecked = true;
        _guestAllowed = allowed;
        Q_EMIT changed();
    } catch (...) {
        // A failed check at opening leaves the guest button hidden.
    }
}

QCoro::Task<> MergedLoginController::fillFor(QString domain)
{
    QPointer<MergedLoginController> self(this);
    const std::optional<SavedLogin> saved = co_await _services->savedLoginFor(domain.trimmed());
    // Without a saved login both fields keep what they hold; with one, user name and password are
    // replaced together under a single signal.
    if (!self || !saved)
        co_return;
    _userName = saved->userName;
    _password = saved->password;
    Q_EMIT changed();
}

void MergedLoginController::chooseSavedDomain(const QString &domain)
{
    setServerText(domain);
    startDetached(fillFor(domain), QStringLiteral("merged_login"));
}

// --- Buttons -------------------------------------------------------------------------------------

void MergedLoginController::submit()
{
    if (_busy)
        return;
    // The three fields are checked together so that all missing ones are marked at once. An empty
    // string also clears the mark of an earlier attempt. The password is not trimmed, since spaces
    // may belong to it.
    _serverError = _serverText.trimmed().isEmpty() ? QStringLiteral("Enter your server address") : QString();
    _userNameError = _userName.trimmed().isEmpty() ? QStringLiteral("Enter your username") : QString();
    _passwordError = _password.isEmpty() ? QStringLiteral("Enter your password") : QString();
    Q_EMIT changed();
    if (!_serverError.isEmpty() || !_userNameError.isEmpty() || !_passwordError.isEmpty())
        return;
    startDetached(startAction(Pressed::signIn), QStringLiteral("merged_login"));
}

void MergedLoginController::guest()
{
    if (_busy)
        return;
    // Refuses early only on a definite no. If nothing is known yet, the press goes on and
    // guestNow() asks the server.
    if (_guestChecked && !_guestAllowed) {
        AppNotifications::instance().error(kNotOnForGuests);
        return;
    }
    if (_serverText.trimmed().isEmpty()) {
        AppNotifications::instance().error(kServerFirst);
        return;
    }
    startDetached(startAction(Pressed::guest), QStringLiteral("merged_login"));
}

void MergedLoginController::submitJoin()
{
    if (_busy)
        return;
    // Only the first failing check is reported, in the order of the chain. The email needs no more
    // than an "@", and the password is counted untrimmed: 7 characters are refused, 8 pass.
    QString refusal;
    if (_serverText.trimmed().isEmpty())
        refusal = kServerFirst;
    else if (_name.trimmed().isEmpty())
        refusal = QStringLiteral("Enter your name.");
    else if (!_email.contains(QLatin1Char('@')))
        refusal = QStringLiteral("Enter a valid email.");
    else if (_joinPassword.size() < 8)
        refusal = QStringLiteral("Choose a password of at least 8 characters.");
    if (!refusal.isEmpty()) {
        AppNotifications::instance().error(refusal);
        return;
    }
    startDetached(startAction(Pressed::join), QStringLiteral("merged_login"));
}

QCoro::Task<> MergedLoginController::startAction(Pressed pressed)
{
    QPointer<MergedLoginController> self(this);
    // Raised before the first wait, so the buttons' _busy checks turn away presses made while the
    // chain is suspended. Each early exit below that still has a page must lower it again.
    setBusy(true);
    co_await _services->refreshProxy();
    if (!self)
        co_return;
    const std::optional<QString> host = co_await serverHost();
    if (!self)
        co_return;
    if (!host) {
        setBusy(false);
        co_return;
    }
    const ServerConfigState answer = co_await validateAndSave(*host);
    if (!self)
        co_return;
    if (answer.kind != ServerConfigState::Kind::validatedAndSaved) {
        setBusy(false);
        AppNotifications::instance().error(answer.message);
        co_return;
    }
    // From here the called step owns _busy. It lowers it on a refusal; after a successful sign-in
    // or guest entry it stays raised, because the page is being replaced.
    switch (pressed) {
    case Pressed::join:
        co_await requestJoinNow();
        break;
    case Pressed::guest:
        co_await guestNow();
        break;
    case Pressed::signIn:
        co_await loginNow();
        break;
    case Pressed::none:
        setBusy(false);
        break;
    }
}

// --- Server validation ---------------------------------------------------------------------------

// The host to verify: the typed address's, or the one a panel code resolves to. Nothing when a
// panel code could not be resolved (the user was told why).
QCoro::Task<std::optional<QString>> MergedLoginController::serverHost()
{
    const QString text = _serverText.trimmed();
    writeLater(ServerChoiceKeys::activeConnectionCode, text);
    if (looksLikeCode(text))
        co_return co_await resolvePanelCode(text);
    const auto [branch, host] = ServerAddress::split(text);
    // Written even when empty, so a branch left from an earlier server does not stay attached to
    // this one.
    writeLater(ServerChoiceKeys::activeCustomerPanelCode, branch);
    if (branch.isEmpty())
        BranchAddressResolver(&_prefs).warm(host);
    co_return host;
}

QCoro::Task<std::optional<QString>> MergedLoginController::resolvePanelCode(QString text)
{
    QPointer<MergedLoginController> self(this);
    // Only the part before the dash is looked up; the branch is stored as typed.
    const auto [panelCode, branch] = splitCode(text);
    try {
        const PanelCodeResolver resolver(_services->panelDirectoryOrigin());
        const ResolvedPanel panel = co_await resolver.resolve(panelCode);
        if (!self)
            co_return std::nullopt;
        SharedPrefsStorageService &prefs = _prefs; // the page may go during the write
        co_await prefs.setStringValue(ServerChoiceKeys::activeCustomerPanelCode, branch);
        if (branch.isEmpty())
            BranchAddressResolver(&prefs).warm(panel.customerDomain);
        co_return panel.customerDomain;
    } catch (const PanelCodeResolveException &e) {
        // The lookup can also fail after the page has gone; then no message is shown.
        if (!self)
            co_return std::nullopt;
        if (e.code() == QLatin1String("panel_code_not_found"))
            AppNotifications::instance().error(QStringLiteral("That panel code was not found. Check it with your panel admin."));
        else if (e.code() == QLatin1String("panel_code_lookup_unavailable"))
            AppNotifications::instance().error(QStringLiteral("Could not reach the code service. Check your connection and try again."));
        else
            AppNotifications::instance().error(QStringLiteral("Enter your panel code."));
    }
    co_return std::nullopt;
}

// Has the page's server configuration state holder verify and save `host`, and awaits its answer.
QCoro::Task<ServerConfigState> MergedLoginController::validateAndSave(QString host)
{
    // Built up front as an ordinary error state, so startAction() treats a missing or vanished
    // holder just like a refused server.
    const ServerConfigState cannot { ServerConfigState::Kind::error, l10n("action.tryAgain") };
    if (!_serverConfig)
        co_return ServerConfigState(cannot);
    try {
        // The wait is set up before the request is added; the other way round, an answer given at
        // once could be missed. States that are neither saved nor error are passed over.
        auto answer = _serverConfig->nextStateWhere(&answersValidation);
        _serverConfig->add(ValidateAndSaveServerRequested { host });
        co_return co_await answer;
    } catch (const StateError &) {
        // The state holder went with its route.
    }
    co_return ServerConfigState(cannot);
}

void MergedLoginController::useServerConfig(QObject *provided)
{
    // The holder provided by the page wins. A null or different object casts to null, and then a
    // registered one is fetched and kept in _ownServerConfig, because _serverConfig merely points
    // at it.
    _serverConfig = qobject_cast<ServerConfigBloc *>(provided);
    if (!_serverConfig && sl().isRegistered<ServerConfigBloc>()) {
        _ownServerConfig = sl().get<ServerConfigBloc>();
        _serverConfig = _ownServerConfig.get();
    }
}

// --- Actions -------------------------------------------------------------------------------------

QCoro::Task<> MergedLoginController::restoreBranchScope()
{
    // Finds the branch from the most explicit source first: the part after the dash of a panel
    // code, then the branch in the typed address, then the code the resolver gives for the host.
    // If none has one, an empty branch is stored.
    QPointer<MergedLoginController> self(this);
    const QString text = _serverText.trimmed();
    QString branch;
    if (looksLikeCode(text)) {
        branch = splitCode(text).second;
    } else {
        const auto [code, host] = ServerAddress::split(text);
        branch = code;
        if (branch.isEmpty()) {
            BranchAddressResolver resolver(&_prefs);
            branch = (co_await resolver.codeFor(host)).value_or(QString());
        }
    }
    if (!self)
        co_return;
    SharedPrefsStorageService &prefs = _prefs; // the second write may come after the page went
    // Both writes are awaited so that the connection and branch are stored before the caller sends
    // its sign-in, guest or sign-up request.
    co_await prefs.setStringValue(ServerChoiceKeys::activeConnectionCode, text);
    co_await prefs.setStringValue(ServerChoiceKeys::activeCustomerPanelCode, branch);
}

QCoro::Task<> MergedLoginController::loginNow()
{
    QPointer<MergedLoginController> self(this);
    co_await restoreBranchScope();
    if (!self)
        co_return;
    // Copied before the request because the fields stay editable meanwhile; the login remembered
    // below must be the one the server accepted.
    const QString server = _serverText.trimmed();
    const QString user = _userName.trimmed();
    const QString password = _password;
    const Result<AccountProfileEntity> answer = co_await _services->login(user, password, server);
    if (!self)
        co_return;
    if (answer.isLeft()) {
        setBusy(false);
        AppNotifications::instance().error(answer.leftValue().message());
        co_return;
    }
    const AccountProfileEntity &account = answer.rightValue();
    // The credentials were right but the account may not enter. The login flag is stored as false,
    // and the account's own message is shown unless it is blank.
    if (!account.canEnterApp()) {
        setBusy(false);
        co_await _prefs.setBoolValue(SessionKeys::isUserLogin, false);
        if (!self)
            co_return;
        const QString message = account.statusMessage.value_or(QString()).trimmed();
        AppNotifications::instance().error(message.isEmpty() ? QStringLiteral("This account cannot sign in yet.") : message);
        co_return;
    }
    const bool mustChangePassword = account.mustChangePassword;
    // The sign-in is written whole even when the page goes meanwhile: from here on only what
    // outlives the page is touched.
    const std::shared_ptr<SignInServices> services = _services;
    SharedPrefsStorageService &prefs = _prefs;
    // _remember is a member, so it has to be read here, before the next wait. Leaving it unticked
    // also drops a login remembered earlier for this server.
    if (_remember)
        co_await services->saveLogin(server, user, password);
    else
        co_await services->forgetLogin(server);
    co_await prefs.setStringValue(SessionKeys::lastSignInIdentifier, user);
    co_await prefs.setBoolValue(SessionKeys::isUserLogin, true);
    co_await prefs.setStringValue(SessionKeys::authMode, QStringLiteral("logged_in"));
    co_await prefs.setBoolValue(SessionKeys::mustChangePassword, mustChangePassword);
    // Navigation comes last, so the next page finds the session values already stored. If the page
    // went meanwhile, the sign-in stays saved but nothing is opened.
    if (self)
        services->goReplacingHistory(mustChangePassword ? QStringLiteral("change_password") : QStringLiteral("ptt"));
}

QCoro::Task<> MergedLoginController::guestNow()
{
    QPointer<MergedLoginController> self(this);
    co_await restoreBranchScope();
    if (!self)
        co_return;
    // Asked again even if opening the page already got an answer, since the server may have been
    // changed since. Unlike the check at opening, a failure here counts as a no and the user is
    // told.
    bool allowed = false;
    try {
        allowed = co_await _services->isGuestAccessAllowed();
    } catch (...) {
        allowed = false;
    }
    if (!self)
        co_return;
    _guestChecked = true;
    _guestAllowed = allowed;
    Q_EMIT changed();
    if (!allowed) {
        setBusy(false);
        AppNotifications::instance().error(kNotOnForGuests);
        co_return;
    }
    const Result<AccountProfileEntity> answer = co_await _services->guestLogin();
    if (!self)
        co_return;
    if (answer.isLeft()) {
        setBusy(false);
        AppNotifications::instance().error(answer.leftValue().message());
        co_return;
    }
    if (!answer.rightValue().canEnterApp()) {
        setBusy(false);
        const QString message = answer.rightValue().statusMessage.value_or(QString()).trimmed();
        AppNotifications::instance().error(message.isEmpty() ? QStringLiteral("Guest access could not start.") : message);
        co_return;
    }
    // As in loginNow(), the copies let the writes finish without the page. No login or last
    // identifier is saved for a guest.
    const std::shared_ptr<SignInServices> services = _services;
    SharedPrefsStorageService &prefs = _prefs;
    co_await prefs.setBoolValue(SessionKeys::isUserLogin, true);
    co_await prefs.setStringValue(SessionKeys::authMode, QStringLiteral("guest"));
    if (self)
        services->goReplacingHistory(QStringLiteral("ptt"));
}

QCoro::Task<> MergedLoginController::requestJoinNow()
{
    QPointer<MergedLoginController> self(this);
    co_await restoreBranchScope();
    if (!self)
        co_return;
    // Kept as copies so that the sign-in fields are later filled with what was actually submitted,
    // even if the form was edited during the request.
    const QString email = _email.trimmed();
    const QString chosen = _joinPassword;
    const Result<AccountProfileEntity> answer = co_await _services->signup(_name.trimmed(), email, chosen, QString());
    if (!self)
        co_return;
    // Set directly instead of through setBusy(), so a single changed() below announces it together
    // with the new field values.
    _busy = false;
    if (answer.isLeft()) {
        Q_EMIT changed();
        AppNotifications::instance().error(answer.leftValue().message());
        co_return;
    }
    // Signing up does not sign the user in. The email becomes the user name and the chosen
    // password is carried over, ready for when the device is approved.
    _userName = email;
    _password = chosen;
    _tab = 0;
    Q_EMIT changed();
    AppNotifications::instance().info(QStringLiteral(
        "Request sent. After the operator approves your device you can sign in with your email and the password you chose."));
}

} // namespace zelmor
