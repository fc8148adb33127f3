#include "core/config/bootstrap_route_guard.h"

#include "core/config/app_endpoint_registry.h"
#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

namespace zelmor {

bool BootstrapRouteGuard::hasTrustedActiveBootstrap(const SharedPrefsStorageService &prefs)
{
    if (!prefs.getBoolValue(QStringLiteral("active_bootstrap_trusted")))
        return false;
    const auto base = prefs.getStringValue(QStringLiteral("active_base_url"));
    const auto socket = prefs.getStringValue(QStringLiteral("active_socket_url"));
    if (!base || !socket)
        return false;
    const auto expiry = parseIsoDateTime(prefs.getStringValue(QStringLiteral("active_bootstrap_trust_expires_at")));
    if (!expiry || !(Clock::instance().nowUtc() < expiry->toUTC()))
        return false;
    return AppEndpointRegistry::isStructurallyAllowedCustomerApiBaseUrl(*base, false)
        && AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(*socket, false);
}

bool BootstrapRouteGuard::isStoredGuestVisit(const SharedPrefsStorageService &prefs)
{
    return prefs.getStringValue(QStringLiteral("auth_mode")).value_or(QString()).trimmed() == QLatin1String("guest");
}

bool BootstrapRouteGuard::hasRecoverableCustomerSession(const SharedPrefsStorageService &prefs)
{
    if (prefs.getBoolValue(QStringLiteral("api_session_present"))) {
        const auto expiry = parseIsoDateTime(prefs.getStringValue(QStringLiteral("api_session_expires_at")));
        if (expiry && Clock::instance().nowUtc().addSecs(30) < expiry->toUTC())
            return true;
    }
    return prefs.getBoolValue(QStringLiteral("api_refresh_session_present"));
}

QCoro::Task<> BootstrapRouteGuard::clearActiveBootstrap(SharedPrefsStorageService &prefs)
{
    for (const char *key : {"active_server_id", "active_base_url", "active_socket_url", "active_bootstrap_trusted",
                            "active_bootstrap_trust_expires_at", "active_bootstrap_diagnostic_code"})
        co_await prefs.removeKey(QString::fromLatin1(key));
}

} // namespace zelmor
