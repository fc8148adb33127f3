#include "application/presentation/screens/server_setup/sign_in_services.h"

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
    // The account repository, saved logins and the server configuration state holder fill
    // the rest when they are registered.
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
