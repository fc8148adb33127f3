/*
 * Decides from stored preferences whether the chosen server is trusted and whether a stored
 * sign-in can enter the app, and holds the tasks that wipe those records.
 * hasRoutableSignedInAccount builds on hasRecoverableCustomerSession and adds the lookup of the
 * account and its profile. The tests only read; the two clearing tasks write.
 */
#include "core/config/bootstrap_route_guard.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/stored_account_profiles.h"
#include "core/auth/session_state.h"
#include "core/config/app_endpoint_registry.h"
#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

namespace zelmor {

// Makes the same checks on the same preferences as
// ActiveCustomerEndpoint::hasTrustedActiveBootstrap, so a change to a rule or key name has to be
// made in both.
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
        // The 30 seconds keep out a session about to run out: at 12:00:00 an expiry of 12:00:30
        // fails and 12:00:31 passes. Failing here does not settle the answer, since the refresh
        // flag below can still make it true.
        if (expiry && Clock::instance().nowUtc().addSecs(30) < expiry->toUTC())
            return true;
    }
    return prefs.getBoolValue(QStringLiteral("api_refresh_session_present"));
}

// All conditions must hold, for guests too: the sign-in flag, a known mode, a recoverable session,
// an active account on the active server, and a stored profile that may enter.
bool BootstrapRouteGuard::hasRoutableSignedInAccount(const SharedPrefsStorageService &prefs)
{
    if (!prefs.getBoolValue(QStringLiteral("is_user_login")))
        return false;
    const QString mode = prefs.getStringValue(QStringLiteral("auth_mode")).value_or(QString()).trimmed();
    if (mode != QLatin1String("logged_in") && mode != QLatin1String("guest"))
        return false;
    if (!hasRecoverableCustomerSession(prefs))
        return false;
    const QString server = CustomerAccountScope::activeServerId(prefs);
    const auto account = CustomerAccountScope::activeAccountIdForServer(prefs, server);
    if (!account)
        return false;
    const auto profile = StoredAccountProfiles::find(prefs, server, *account);
    return profile && profile->canEnterApp();
}

// The preferences are held by reference across many suspensions, so the caller must keep them
// alive until the task ends. Listeners are told last, once the awaited writes are done, so that
// they do not act on a half-cleared sign-in.
QCoro::Task<> BootstrapRouteGuard::clearStaleSignIn(SharedPrefsStorageService &prefs, bool clearSecureSession)
{
    co_await prefs.setBoolValue(QStringLiteral("is_user_login"), false);
    co_await prefs.setBoolValue(QStringLiteral("must_change_password"), false);
    co_await prefs.removeKey(QStringLiteral("auth_mode"));
    co_await CustomerAccountScope::clearActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs));
    co_await CustomerAccountScope::clearActiveRuntime(prefs, clearSecureSession);
    co_await prefs.setBoolValue(QStringLiteral("api_session_present"), false);
    co_await prefs.setBoolValue(QStringLiteral("api_refresh_session_present"), false);
    co_await prefs.removeKey(QStringLiteral("api_session_expires_at"));
    // Lists kept for the signed-in account (prepared messages, group chats) forget it on this.
    SessionState::instance().notifyListeners();
}

// Removes the keys one by one; the typed panel and connection codes are not among them and stay.
QCoro::Task<> BootstrapRouteGuard::clearActiveBootstrap(SharedPrefsStorageService &prefs)
{
    for (const char *key : { "active_server_id", "active_base_url", "active_socket_url", "active_bootstrap_trusted",
             "active_bootstrap_trust_expires_at", "active_bootstrap_diagnostic_code" })
        co_await prefs.removeKey(QString::fromLatin1(key));
}

} // namespace zelmor
