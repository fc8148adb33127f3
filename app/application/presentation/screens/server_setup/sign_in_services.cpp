#include "application/presentation/screens/server_setup/sign_in_services.h"

#include "application/data/data_sources/server/server_selectors.h"
#include "application/domain/repositories/account_repository.h"
#include "application/domain/use_cases/account/account_use_cases.h"
#include "core/cache/saved_login_store.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/network/device_proxy.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

SignInServices::~SignInServices() = default;

QCoro::Task<bool> ProductionSignInServices::isGuestAccessAllowed()
{
    auto accounts = sl().get<AccountRepository>();
    co_return co_await accounts->isGuestAccessAllowed();
}

QCoro::Task<Result<AccountProfileEntity>> ProductionSignInServices::login(QString login, QString password, QString connectionCode)
{
    auto useCase = sl().get<LoginUseCase>();
    LoginParams params;
    params.loginIdentifier = login;
    params.secret = password;
    if (!connectionCode.isEmpty())
        params.connectionCode = connectionCode;
    co_return co_await useCase->execute(params);
}

QCoro::Task<Result<AccountProfileEntity>> ProductionSignInServices::guestLogin()
{
    auto useCase = sl().get<GuestLoginUseCase>();
    const GuestLoginParams params;
    co_return co_await useCase->execute(params);
}

QCoro::Task<Result<AccountProfileEntity>> ProductionSignInServices::signup(QString name, QString contact, QString password, QString)
{
    auto useCase = sl().get<SignupUseCase>();
    SignupParams params;
    params.displayName = name;
    params.contact = contact;
    params.secret = password;
    co_return co_await useCase->execute(params);
}

QCoro::Task<QStringList> ProductionSignInServices::savedDomains()
{
    auto store = sl().get<SavedLoginStore>();
    co_return co_await store->domains();
}

QCoro::Task<std::optional<SavedLogin>> ProductionSignInServices::savedLoginFor(QString domain)
{
    auto store = sl().get<SavedLoginStore>();
    const auto found = co_await store->forDomain(domain);
    if (!found)
        co_return std::nullopt;
    co_return SavedLogin { found->first, found->second };
}

QCoro::Task<> ProductionSignInServices::saveLogin(QString domain, QString userName, QString password)
{
    auto store = sl().get<SavedLoginStore>();
    co_await store->save(domain, userName, password);
}

QCoro::Task<> ProductionSignInServices::forgetLogin(QString domain)
{
    auto store = sl().get<SavedLoginStore>();
    co_await store->forget(domain);
}

QCoro::Task<> ProductionSignInServices::updateSavedPassword(QString host, QString password, QString identifier)
{
    auto store = sl().get<SavedLoginStore>();
    co_await store->updatePasswordForHost(host, password, identifier);
}

QCoro::Task<PasswordChangeOutcome> ProductionSignInServices::changePassword(QString newPassword, QString confirmation)
{
    PasswordChangeService service(sl().get<HttpClient>(QStringLiteral("updateHttpClient")), prefs());
    const PasswordChangeResult result = co_await service.change(newPassword, confirmation);
    co_return result.outcome;
}

QCoro::Task<> ProductionSignInServices::signOut()
{
    co_await BootstrapRouteGuard::clearStaleSignIn(prefs());
}

QCoro::Task<> ProductionSignInServices::refreshProxy()
{
    co_await DeviceProxy::instance().refresh();
}

QString ProductionSignInServices::panelDirectoryOrigin()
{
    return PanelCodeResolver::defaultDirectoryOrigin();
}

void ProductionSignInServices::goReplacingHistory(const QString &route)
{
    AppRouter::instance().goReplacingHistory(route);
}

void ProductionSignInServices::go(const QString &route, const QVariantMap &query)
{
    AppRouter::instance().go(route, query);
}

void ProductionSignInServices::push(const QString &route, const QVariantMap &query)
{
    AppRouter::instance().push(route, query);
}

std::shared_ptr<SignInServices> signInServices()
{
    return sl().get<SignInServices>();
}

} // namespace zelmor
