#include "application/presentation/screens/server_setup/sign_in_services.h"

#include "application/domain/repositories/account_repository.h"
#include "application/domain/use_cases/account/account_use_cases.h"
#include "core/auth/password_change_service.h"
#include "core/network/http_client.h"
#include "core/cache/saved_login_store.h"
#include "core/config/bootstrap_route_guard.h"
#include "core/config/server_selectors.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/network/device_proxy.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {

AccountAnswer answerOf(const Result<AccountProfileEntity> &result)
{
    AccountAnswer answer;
    if (result.isLeft()) {
        answer.failure = result.leftValue().message();
        return answer;
    }
    const AccountProfileEntity &account = result.rightValue();
    answer.canEnterApp = account.canEnterApp();
    answer.mustChangePassword = account.mustChangePassword;
    answer.statusMessage = account.statusMessage.value_or(QString());
    answer.status = accountStatusName(account.status);
    return answer;
}

QString outcomeName(PasswordChangeOutcome outcome)
{
    switch (outcome) {
    case PasswordChangeOutcome::changed: return QStringLiteral("changed");
    case PasswordChangeOutcome::tooShort: return QStringLiteral("tooShort");
    case PasswordChangeOutcome::tooLong: return QStringLiteral("tooLong");
    case PasswordChangeOutcome::confirmationMismatch: return QStringLiteral("confirmationMismatch");
    case PasswordChangeOutcome::reused: return QStringLiteral("reused");
    case PasswordChangeOutcome::signedOut: return QStringLiteral("signedOut");
    case PasswordChangeOutcome::offline: return QStringLiteral("offline");
    case PasswordChangeOutcome::tooManyAttempts: return QStringLiteral("tooManyAttempts");
    case PasswordChangeOutcome::serverError: break;
    }
    return QStringLiteral("serverError");
}

std::optional<SignInServices> &overrideSlot()
{
    static std::optional<SignInServices> slot;
    return slot;
}
} // namespace

SignInServices SignInServices::production()
{
    SignInServices s;
    if (sl().isRegistered<SharedPrefsStorageService>())
        s.prefs = sl().get<SharedPrefsStorageService>().get();
    s.refreshProxy = [] { return DeviceProxy::instance().refresh(); };
    s.panelDirectoryOrigin = [] { return PanelCodeResolver::defaultDirectoryOrigin(); };
    s.goReplacingHistory = [](const QString &route) { AppRouter::instance().goReplacingHistory(route); };
    s.go = [](const QString &route, const QVariantMap &query) { AppRouter::instance().go(route, query); };
    s.push = [](const QString &route, const QVariantMap &query) { AppRouter::instance().push(route, query); };
    if (sl().isRegistered<SavedLoginStore>()) {
        auto store = sl().get<SavedLoginStore>();
        s.savedDomains = [store] { return store->domains(); };
        s.savedLoginFor = [store](QString domain) -> QCoro::Task<std::optional<SavedLogin>> {
            const auto found = co_await store->forDomain(domain);
            if (!found)
                co_return std::nullopt;
            co_return SavedLogin{found->first, found->second};
        };
        s.saveLogin = [store](QString domain, QString user, QString password) { return store->save(domain, user, password); };
        s.forgetLogin = [store](QString domain) { return store->forget(domain); };
        s.updateSavedPassword = [store](QString host, QString password, QString identifier) -> QCoro::Task<> {
            co_await store->updatePasswordForHost(host, password, identifier);
        };
    }
    if (sl().isRegistered<AccountRepository>()) {
        auto accounts = sl().get<AccountRepository>();
        s.isGuestAccessAllowed = [accounts] { return accounts->isGuestAccessAllowed(); };
    }
    if (SharedPrefsStorageService *prefs = s.prefs)
        s.signOut = [prefs] { return BootstrapRouteGuard::clearStaleSignIn(*prefs); };
    if (sl().isRegistered<LoginUseCase>()) {
        auto useCase = sl().get<LoginUseCase>();
        s.login = [useCase](QString login, QString password, QString code) -> QCoro::Task<AccountAnswer> {
            LoginParams params;
            params.loginIdentifier = login;
            params.secret = password;
            if (!code.isEmpty())
                params.connectionCode = code;
            const Result<AccountProfileEntity> result = co_await useCase->execute(params);
            co_return answerOf(result);
        };
    }
    if (sl().isRegistered<GuestLoginUseCase>()) {
        auto useCase = sl().get<GuestLoginUseCase>();
        s.guestLogin = [useCase]() -> QCoro::Task<AccountAnswer> {
            const GuestLoginParams params;
            const Result<AccountProfileEntity> result = co_await useCase->execute(params);
            co_return answerOf(result);
        };
    }
    if (sl().isRegistered<SignupUseCase>()) {
        auto useCase = sl().get<SignupUseCase>();
        s.signup = [useCase](QString name, QString contact, QString password, QString) -> QCoro::Task<AccountAnswer> {
            SignupParams params;
            params.displayName = name;
            params.contact = contact;
            params.secret = password;
            const Result<AccountProfileEntity> result = co_await useCase->execute(params);
            co_return answerOf(result);
        };
    }
    if (s.prefs && sl().isRegistered<HttpClient>(QStringLiteral("updateHttpClient"))) {
        auto service = std::make_shared<PasswordChangeService>(sl().get<HttpClient>(QStringLiteral("updateHttpClient")), *s.prefs);
        s.changePassword = [service](QString newPassword, QString confirmation) -> QCoro::Task<QString> {
            const PasswordChangeResult result = co_await service->change(newPassword, confirmation);
            co_return outcomeName(result.outcome);
        };
    }
    // Server validation comes from the page's own server configuration state holder.
    return s;
}

void setSignInServicesForTests(std::optional<SignInServices> services)
{
    overrideSlot() = std::move(services);
}

SignInServices currentSignInServices()
{
    return overrideSlot() ? *overrideSlot() : SignInServices::production();
}

} // namespace zelmor
