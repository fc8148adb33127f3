#include "application/presentation/screens/server_setup/sign_in_services.h"

#include "application/domain/repositories/account_repository.h"
#include "core/cache/saved_login_store.h"
#include "core/config/bootstrap_route_guard.h"
#include "core/config/server_selectors.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/network/device_proxy.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {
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
    // Sign-in, guest entry, join requests, the password change and the server validation come
    // from the account use cases and the server configuration state holder once registered.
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
