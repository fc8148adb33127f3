/*
 * Signs customers in as user or guest, registers devices, renews sessions and signs out, keeping
 * the stored accounts in step with the server's answers. Sign-in and renewal take the same path:
 * find the active server, send the request, turn the answer into a profile, then either enter() it
 * or save it as not admitted. An error of that request is carried out of the catch block as an
 * exception_ptr and thrown on after the follow-up work. The account store, session store and
 * preferences are shared by these paths, so the order of writes in enter() matters. Audit and
 * connect reports run beside the flow and do not change its result.
 */
#include "application/data/repositories/account_repository_impl.h"

#include "application/data/data_sources/account/customer_session_store.h"
#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/model/models/server/account_profile_model.h"
#include "core/account/account_local_data_source.h"
#include "core/account/account_neighbours.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/auth/session_renewal.h"
#include "core/auth/session_state.h"
#include "core/config/client_platform.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_contract_models.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/helper/iso_time.h"
#include "core/helper/type_names.h"
#include "core/policy/app_permissions.h"
#include "core/policy/customer_feature_policy.h"
#include "core/reporting/client_error_reporter.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrl>
#include <QUuid>

namespace zelmor {

namespace {

Q_LOGGING_CATEGORY(lcAccountRepository, "account_repository")

const QString activeServerMissing = QStringLiteral("Active server is not configured.");

// Gives the 36-character form with hyphens and without braces, used both for the device id and for
// accounts whose answer names no user.
QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Rethrows the stored exception to learn its dynamic type, since an exception_ptr cannot be
// inspected directly. Only the part after the last "::" is kept, so "zelmor::StateError" becomes
// "StateError"; if the name cannot be demangled, the raw type name is used.
QString typeNameOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        const QString text = demangled(typeid(e).name()).value_or(QString::fromLatin1(typeid(e).name()));
        return text.section(QStringLiteral("::"), -1);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// The host of the API base, with its port when it is not the scheme's usual one: the connection
// code built from it must name the same server again.
std::optional<QString> hostOf(const QString &baseUrl)
{
    const QUrl url(baseUrl, QUrl::TolerantMode);
    // A base without a scheme, such as "panel.example", is parsed by QUrl as a path, so its host
    // is empty and the result is none.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // port() is -1 when the URL names none. With the host panel.example, port 8443 gives
    // "panel.example:8443", and no port gives "panel.example".
    const int port = url.port();
    if (port == -1 || port == 80 || port == 443)
        return url.host();
    return url.host() + u':' + QString::number(port);
}

} // namespace

AccountRepositoryImpl::AccountRepositoryImpl(std::shared_ptr<AccountLocalDataSource> accounts,
    std::shared_ptr<CustomerAuthRemoteDataSource> remote, std::shared_ptr<ServerProfileLocalDataSource> servers,
    SharedPrefsStorageService &prefs, std::shared_ptr<CustomerSessionStore> sessions, std::shared_ptr<AccountNeighbours> neighbours)
    : _accounts(std::move(accounts))
    , _remote(std::move(remote))
    , _servers(std::move(servers))
    , _prefs(prefs)
    , _sessions(std::move(sessions))
    , _neighbours(std::move(neighbours))
{ }

void AccountRepositoryImpl::recordAudit(QString category, QString outcome, std::optional<QString> trigger, std::optional<QString> reason)
{
    startDetachedIgnoringErrors(
        _neighbours->recordAuditAction(std::move(category), std::move(outcome), std::move(trigger), std::move(reason)));
}

// Judges an error by the words in its text. The first matching catch clause supplies that text, so
// an AccountRepositoryException is judged by its code and not by its message. The result also
// picks the reported outcome: callers send "denied" with a reason and "failed" without one.
std::optional<QString> AccountRepositoryImpl::denialReason(const std::exception_ptr &error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const AccountRepositoryException &e) {
        text = e.code();
    } catch (const ZelmorException &e) {
        text = e.toString();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) { }
    text = text.toLower();
    // Transport words are tested before the device words, so a text like "device timeout" counts
    // as a failed attempt and not as a pending device.
    for (const char *failure : { "unreachable", "timeout", "connection", "network" }) {
        if (text.contains(QLatin1String(failure)))
            return std::nullopt;
    }
    for (const char *pending : { "pending", "approval", "device" }) {
        if (text.contains(QLatin1String(pending)))
            return QStringLiteral("device_pending");
    }
    return QStringLiteral("invalid_credentials");
}

// Describes this device under an id that stays the same between calls: it is read from secure
// storage and made only when none is there or the stored one is blank.
QCoro::Task<CustomerDeviceDescriptorModel> AccountRepositoryImpl::deviceDescriptor()
{
    auto deviceId = co_await _prefs.getSecureStringValue(DeviceIdentityKeys::customerDeviceId);
    if (!deviceId || deviceId->trimmed().isEmpty()) {
        deviceId = newUuid();
        // Stored before the descriptor is built, so an id is not sent to the server unless the
        // next call can find it again.
        co_await _prefs.setSecureStringValue(DeviceIdentityKeys::customerDeviceId, *deviceId);
    }
    co_return CustomerDeviceDescriptorModel::forDevice(*deviceId, currentCustomerClientPlatform(), WhatKindOfDevice::guessedNow());
}

// Ends what the current sign-in left on the device: first the session, then the active runtime
// kept in the preferences. The account list is not touched; callers that need the account signed
// out there do it themselves.
QCoro::Task<> AccountRepositoryImpl::clearCustomerRuntime()
{
    co_await _sessions->clear();
    co_await CustomerAccountScope::clearActiveRuntime(_prefs, true);
}

// Stores only what the answer really carries. An upload limit of 0 or less and an empty permission
// map both leave the earlier values in place instead of overwriting them.
QCoro::Task<> AccountRepositoryImpl::saveGrants(CustomerLoginResponseModel answer)
{
    if (answer.uploadLimitMb > 0)
        co_await _prefs.setIntValue(SessionKeys::uploadLimitMb, answer.uploadLimitMb);
    if (!answer.appPermissions.isEmpty()) {
        QVariantMap map;
        for (auto it = answer.appPermissions.begin(); it != answer.appPermissions.end(); ++it)
            map.insert(it.key(), it.value());
        co_await _prefs.setStringValue(
            AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact)));
    }
}

// Fetches the runtime configuration with the given token and caches it. The configuration is
// optional, so a failure is audited and logged but not thrown, and the caller's sign-in or renewal
// goes on with what was cached before.
QCoro::Task<> AccountRepositoryImpl::loadConfigurationIfPossible(QString accessToken)
{
    std::exception_ptr failure;
    try {
        const auto config = co_await _remote->loadBootstrapConfig(accessToken);
        co_await _prefs.setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QString::fromUtf8(QJsonDocument::fromVariant(config.toJson()).toJson(QJsonDocument::Compact)));
        // The time is written after the configuration, so if storing the configuration fails, the
        // old copy does not get a fresh time.
        co_await _prefs.setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(Clock::instance().nowUtc()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        recordAudit(
            QStringLiteral("configRefresh"), QStringLiteral("failed"), QStringLiteral("bootstrap_config_optional"), typeNameOf(failure));
        qCInfo(lcAccountRepository) << "Optional runtime bootstrap config was skipped." << typeNameOf(failure)
                                    << GuardedZone::captureStack().join(u'\n');
    }
}

// Starts the report detached, so a slow or failing report does not hold up or undo the sign-in it
// describes.
void AccountRepositoryImpl::reportConnect(QString category, QString outcome, std::optional<QString> reason, QString fingerprint)
{
    startDetached(_remote->reportConnectAction(std::move(category), std::move(outcome), std::move(reason), std::move(fingerprint)),
        QStringLiteral("account_repository"));
}

void AccountRepositoryImpl::flushPendingReports()
{
    // The error reporter may not be registered, and then only the audit actions are flushed.
    if (sl().isRegistered<ClientErrorReporter>()) {
        auto reporter = sl().get<ClientErrorReporter>();
        // The reporter is a parameter and not a capture: a coroutine keeps its parameters in its
        // own frame, while captures would go away with the lambda object when this block ends.
        auto flush = [](std::shared_ptr<ClientErrorReporter> r) -> QCoro::Task<> { co_await r->flushPending(); };
        startDetached(flush(reporter), QStringLiteral("account_repository"));
    }
    _neighbours->flushPendingAuditActions();
}

// Makes the profile the active account and stores what belongs to it. The answer must hold a
// session, because it is dereferenced without a check here; the callers test for it first. Sign-in
// passes withGrants as true, renewal as false.
QCoro::Task<> AccountRepositoryImpl::enter(AccountProfileModel profile, CustomerLoginResponseModel answer, bool withGrants)
{
    // The outgoing account's scope is saved before anything of this one is written, so its
    // grants, configuration and refresh token never land in another account's scope.
    co_await _accounts->setActiveAccount(profile);
    // A sign-in writes the password flag as given, true or false. A renewal can only raise it, so
    // a pending password change is not cancelled by a renewal whose answer leaves the flag out.
    if (withGrants) {
        co_await saveGrants(answer);
        co_await _prefs.setBoolValue(SessionKeys::mustChangePassword, answer.mustChangePassword);
    } else if (answer.mustChangePassword) {
        co_await _prefs.setBoolValue(SessionKeys::mustChangePassword, true);
    }
    // The token is passed along explicitly, because the new session is not saved until the next
    // step.
    co_await loadConfigurationIfPossible(answer.session->accessToken);
    co_await _sessions->save(*answer.session);
    // Started last, when the account is active and its session has been saved.
    _neighbours->startAccountLiveLink();
}

// Signs in with an identifier and a secret. A failed request or a missing session throws, while a
// profile that may not enter is returned normally, so the caller has to look at its status. The
// connection code is only kept with the profile; it is not sent with the login request.
QCoro::Task<AccountProfileEntity> AccountRepositoryImpl::login(
    std::optional<QString> connectionCode, QString loginIdentifier, QString secret)
{
    const auto server = _servers->getActiveServer();
    if (!server)
        throw StateError(activeServerMissing);
    const auto device = co_await deviceDescriptor();
    const QString fingerprint = device.canonicalFingerprintHash();

    std::optional<CustomerLoginResponseModel> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _remote->login(device, loginIdentifier, secret);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refusal is reported as "denied" with its reason, anything that looks like a transport
        // failure as "failed" without one. The error is thrown on unchanged in both cases.
        const auto reason = denialReason(failure);
        reportConnect(QStringLiteral("login"), reason ? QStringLiteral("denied") : QStringLiteral("failed"), reason, fingerprint);
        std::rethrow_exception(failure);
    }

    // The code is taken from the first source that is not blank: the argument, then the stored
    // active code, then one built from host and panel code. With the host "panel.example:8443" and
    // the panel code "ab12" the last gives "panel.example:8443/ab12". If all of them fail, the
    // profile gets no code.
    QString code = connectionCode.value_or(QString()).trimmed();
    if (code.isEmpty())
        code = _prefs.getStringValue(ServerChoiceKeys::activeConnectionCode).value_or(QString()).trimmed();
    const auto host = hostOf(server->baseUrl);
    if (code.isEmpty()) {
        const QString panel = _prefs.getStringValue(ServerChoiceKeys::activeCustomerPanelCode).value_or(QString()).trimmed();
        if (host && !panel.isEmpty())
            code = *host + u'/' + panel;
    }
    // Server id and user id together make the account id, so user "42" on server "s1" is "s1:42"
    // at each sign-in and does not collide with a user "42" of another server. Without a user in
    // the answer the id is random.
    const QString accountId = answer->user ? server->id + u':' + answer->user->userId : newUuid();
    AccountProfileModel::LoginExtras extras;
    extras.loginEmail = loginIdentifier;
    if (!code.isEmpty())
        extras.connectionCode = code;
    extras.host = host;
    auto profile = AccountProfileModel::fromCustomerLogin(loginIdentifier, accountId, *answer, server->id, extras);

    if (profile.canEnterApp()) {
        // Admission and session are separate parts of the answer. An admitted profile without a
        // session cannot be entered, so the runtime is cleared before the error is thrown and no
        // half-made sign-in stays behind.
        if (!answer->session) {
            co_await clearCustomerRuntime();
            throw AccountRepositoryException(QStringLiteral("Customer Panel login did not include a usable session."),
                QStringLiteral("missing_session"), std::nullopt, std::nullopt, false, true);
        }
        co_await enter(profile, *answer, true);
        recordAudit(QStringLiteral("configRefresh"), QStringLiteral("succeeded"), QStringLiteral("login_bootstrap"));
        recordAudit(QStringLiteral("login"), QStringLiteral("succeeded"));
        reportConnect(QStringLiteral("login"), QStringLiteral("succeeded"), std::nullopt, fingerprint);
        flushPendingReports();
    } else {
        // The profile is saved though it may not enter, so its status can be shown in the account
        // list; it is not made the active account.
        co_await _accounts->saveAccount(profile);
        const QString status = accountStatusName(profile.status);
        reportConnect(QStringLiteral("login"), QStringLiteral("denied"), status, fingerprint);
        // A denied login must not end the session of someone else on the same server. If "s1:7" is
        // active and "s1:42" is denied, the runtime stays; it is cleared when no account is active
        // there or the denied one is the active one.
        const auto active = CustomerAccountScope::activeAccountIdForServer(_prefs, server->id);
        if (!active || *active == profile.id)
            co_await clearCustomerRuntime();
        recordAudit(QStringLiteral("login"), QStringLiteral("denied"), std::nullopt, status);
    }
    co_return AccountProfileEntity(profile);
}

// Follows the steps of login() with the device alone: no identifier, no secret, and no connection
// code or host kept with the profile. Its connect reports carry the category "guest".
QCoro::Task<AccountProfileEntity> AccountRepositoryImpl::guestLogin()
{
    const auto server = _servers->getActiveServer();
    if (!server)
        throw StateError(activeServerMissing);
    const auto device = co_await deviceDescriptor();
    const QString fingerprint = device.canonicalFingerprintHash();

    std::optional<CustomerLoginResponseModel> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _remote->guestLogin(device);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto reason = denialReason(failure);
        reportConnect(QStringLiteral("guest"), reason ? QStringLiteral("denied") : QStringLiteral("failed"), reason, fingerprint);
        std::rethrow_exception(failure);
    }
    const QString accountId = answer->user ? server->id + u':' + answer->user->userId : newUuid();
    auto profile = AccountProfileModel::fromCustomerLogin(QStringLiteral("guest"), accountId, *answer, server->id);

    if (profile.canEnterApp()) {
        if (!answer->session) {
            co_await clearCustomerRuntime();
            throw AccountRepositoryException(QStringLiteral("Customer Panel guest sign in did not include a usable session."),
                QStringLiteral("missing_session"), std::nullopt, std::nullopt, false, true);
        }
        co_await enter(profile, *answer, true);
        recordAudit(QStringLiteral("login"), QStringLiteral("succeeded"), QStringLiteral("guest"));
        reportConnect(QStringLiteral("guest"), QStringLiteral("succeeded"), std::nullopt, fingerprint);
        flushPendingReports();
    } else {
        co_await _accounts->saveAccount(profile);
        reportConnect(QStringLiteral("guest"), QStringLiteral("denied"), accountStatusName(profile.status), fingerprint);
        co_await clearCustomerRuntime();
    }
    co_return AccountProfileEntity(profile);
}

// An error of the request reaches the caller as an exception and is not turned into false.
QCoro::Task<bool> AccountRepositoryImpl::isGuestAccessAllowed()
{
    co_return co_await _remote->loadGuestAccessAllowed();
}

// Registers this device and the person's details with the server. The result is a saved profile
// without a session: it is not made active here, and a later login has to bring the session.
QCoro::Task<AccountProfileEntity> AccountRepositoryImpl::signup(QString contact, QString displayName, QString secret)
{
    const auto server = _servers->getActiveServer();
    if (!server)
        throw StateError(activeServerMissing);
    const auto device = co_await deviceDescriptor();
    const QString fingerprint = device.canonicalFingerprintHash();

    std::optional<CustomerDeviceRegistrationResponseModel> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _remote->submitDeviceRegistration(contact, device, displayName, secret);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportConnect(QStringLiteral("device_registration"), QStringLiteral("failed"), std::nullopt, fingerprint);
        std::rethrow_exception(failure);
    }
    // The id is built from the registration id, since this answer is a registration and not a
    // login: registration "r9" on server "s1" gives "s1:r9".
    auto profile = AccountProfileModel::fromCustomerDeviceRegistration(
        displayName.trimmed(), server->id + u':' + answer->registrationId, *answer, server->id);
    co_await _accounts->saveAccount(profile);
    reportConnect(QStringLiteral("device_registration"), QStringLiteral("requested"), std::nullopt, fingerprint);
    co_await clearCustomerRuntime();
    recordAudit(QStringLiteral("deviceRegistration"), QStringLiteral("requested"), std::nullopt, accountStatusName(profile.status));
    co_return AccountProfileEntity(profile);
}

// Signs the account out on this device without asking the server. Listeners are told last, so when
// they react the session is already gone and the account is marked as signed out.
QCoro::Task<> AccountRepositoryImpl::signOutLocally(QString accountId)
{
    co_await clearCustomerRuntime();
    co_await _accounts->logoutAccount(accountId);
    // The router leaves the signed-in pages.
    SessionState::instance().notifyListeners();
}

// Renews the active account's session. It gives none when no account is active, throws when the
// request fails, and returns the profile otherwise, even one that may no longer enter and has just
// been signed out.
QCoro::Task<std::optional<AccountProfileEntity>> AccountRepositoryImpl::refreshSession()
{
    const auto account = _accounts->getActiveAccount();
    if (!account)
        co_return std::nullopt;
    const auto server = _servers->getActiveServer();
    if (!server) {
        co_await _sessions->clear();
        throw StateError(activeServerMissing);
    }

    // Read before the request, so that a token replaced by another renewal in the meantime can be
    // noticed afterwards.
    const auto refreshTokenSent = co_await _prefs.getSecureStringValue(SessionKeys::apiRefreshToken);
    std::optional<CustomerLoginResponseModel> answer;
    // The error is kept here because C++ does not allow co_await inside a catch handler, and
    // handling it below needs to await the stored token and the sign-out.
    std::exception_ptr failure;
    try {
        answer = co_await _remote->refreshSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bool sessionOver = false;
        try {
            std::rethrow_exception(failure);
        } catch (const AccountRepositoryException &e) {
            // Only these states say that the session itself is over. Other errors, and exceptions
            // of other types, leave the account signed in.
            sessionOver = e.state() == CustomerErrorState::sessionExpired || e.state() == CustomerErrorState::invalidCredentials
                || e.userState() == CustomerUserState::signInAgain || e.userState() == CustomerUserState::accessDisabled;
        } catch (...) { }
        if (sessionOver) {
            // A refusal of a refresh token that another renewal had just replaced says nothing
            // about the session: decide that before signing anyone out.
            const auto refreshTokenNow = co_await _prefs.getSecureStringValue(SessionKeys::apiRefreshToken);
            // If token A was sent and B is stored now, the refusal concerned A and the session
            // behind B is kept. If A is still stored and no renewal took place recently, the
            // refusal counts and the account is signed out.
            const bool crossed = SessionRenewal::renewedRecently() || refreshTokenNow != refreshTokenSent;
            if (!crossed)
                co_await signOutLocally(account->id);
        }
        std::rethrow_exception(failure);
    }

    // The renewal keeps the known account id and display name. Email, connection code and host are
    // not passed to the factory, so they are copied from the stored account; without this, saving
    // the renewed profile would lose them.
    auto profile = AccountProfileModel::fromCustomerLogin(account->displayName, account->id, *answer, server->id);
    profile.loginEmail = account->loginEmail;
    profile.connectionCode = account->connectionCode;
    profile.host = account->host;

    if (profile.canEnterApp()) {
        if (!answer->session) {
            co_await clearCustomerRuntime();
            SessionState::instance().notifyListeners();
            throw AccountRepositoryException(QStringLiteral("Customer Panel refresh did not include a usable session."),
                QStringLiteral("missing_session"), std::nullopt, std::nullopt, false, true);
        }
        co_await enter(profile, *answer, false);
        recordAudit(QStringLiteral("configRefresh"), QStringLiteral("succeeded"), QStringLiteral("session_refresh"));
        flushPendingReports();
    } else {
        // Saved first so that the new status is recorded, then signed out. This path does not
        // throw; the caller learns of it from the returned profile.
        co_await _accounts->saveAccount(profile);
        co_await signOutLocally(account->id);
    }
    co_return AccountProfileEntity(profile);
}

// Reloads only the configuration and leaves session and account alone. Without a stored access
// token it does nothing.
QCoro::Task<> AccountRepositoryImpl::refreshCustomerPolicy()
{
    const auto token = co_await _prefs.getSecureStringValue(SessionKeys::apiToken);
    if (token && !token->trimmed().isEmpty())
        co_await loadConfigurationIfPossible(*token);
}

// Signs an account out. For one that is not active only the local mark changes; for the active one
// the live parts are shut down first, then the server is told, then the session is cleared.
QCoro::Task<> AccountRepositoryImpl::logoutAccount(QString accountId)
{
    const auto active = _accounts->getActiveAccount();
    if (active && active->id == accountId) {
        // Each step has its own try block, so one that fails does not keep the later ones from
        // running. The audit record is awaited here, unlike in recordAudit(), so that it is
        // finished before the session goes.
        try {
            co_await _neighbours->recordAuditAction(QStringLiteral("logout"), QStringLiteral("requested"), std::nullopt, std::nullopt);
        } catch (...) { }
        try {
            co_await _neighbours->noteSignedOut();
        } catch (...) { }
        try {
            co_await _neighbours->stopAccountLiveState();
        } catch (...) { }
        try {
            // While the session still holds, so the server hears the call end.
            co_await _neighbours->endCalls();
        } catch (...) { }
        try {
            co_await _remote->logout();
        } catch (const AccountRepositoryException &) {
            // Signed out on this device even when the server cannot be reached.
        }
        // Comes after the steps above, which run while the session is still stored.
        co_await _sessions->clear();
    }
    co_await _accounts->logoutAccount(accountId);
}

QCoro::Task<QList<AccountProfileEntity>> AccountRepositoryImpl::getAccounts()
{
    QList<AccountProfileEntity> out;
    for (const auto &profile : _accounts->getAccounts())
        out.append(profile);
    co_return out;
}

// Makes a stored account the active one without contacting the server. An unknown id throws and
// leaves the active account as it was.
QCoro::Task<> AccountRepositoryImpl::switchAccount(QString accountId)
{
    for (const auto &profile : _accounts->getAccounts()) {
        if (profile.id == accountId) {
            // The profile refers into the list returned by getAccounts(). The loop keeps that list
            // alive in the coroutine frame, so the reference holds across this await.
            co_await _accounts->setActiveAccount(profile);
            co_return;
        }
    }
    throw StateError(QStringLiteral("Account not found."));
}

QCoro::Task<> AccountRepositoryImpl::deleteAccount(QString accountId)
{
    co_await _accounts->deleteAccount(accountId);
}

} // namespace zelmor
