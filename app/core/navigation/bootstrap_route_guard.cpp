/*
 * Answers from the stored preferences whether a sign-in may still enter, and erases it when it may
 * not. The tests are plain reads that build on each other: a routable account needs the login
 * flag, a known mode, a recoverable session and a profile that may enter. The clearings are
 * coroutines that write one key after another. A clearing ends by notifying the session state,
 * which can lead straight back here, so a record per store of running clearings keeps the second
 * call from starting the work again.
 */
#include "core/navigation/bootstrap_route_guard.h"

#include "core/account_scope/account_log.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/account_scope/stored_account_profiles.h"
#include "core/auth/session_state.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QHash>

namespace zelmor {

bool BootstrapRouteGuard::hasTrustedActiveBootstrap(const SharedPrefsStorageService &prefs)
{
    return ActiveCustomerEndpoint::hasTrustedActiveBootstrap(prefs);
}

bool BootstrapRouteGuard::isStoredGuestVisit(const SharedPrefsStorageService &prefs)
{
    // A missing mode reads as an empty string and so is not a guest visit.
    return prefs.getStringValue(SessionKeys::authMode).value_or(QString()).trimmed() == QLatin1String("guest");
}

bool BootstrapRouteGuard::hasRecoverableCustomerSession(const SharedPrefsStorageService &prefs)
{
    if (prefs.getBoolValue(SessionKeys::apiSessionPresent)) {
        // The access session must have more than 30 seconds left, so that it does not run out
        // right after entry. At 12:00:00 an expiry of 12:00:30 fails, because the comparison is
        // strict, and 12:00:31 passes. Without a readable expiry the refresh flag below decides.
        const auto expiry = parseIsoDateTime(prefs.getStringValue(SessionKeys::apiSessionExpiresAt));
        if (expiry && Clock::instance().nowUtc().addSecs(30) < expiry->toUTC())
            return true;
    }
    // The refresh flag is enough by itself; no expiry is looked at for it.
    return prefs.getBoolValue(SessionKeys::apiRefreshSessionPresent);
}

bool BootstrapRouteGuard::hasRoutableSignedInAccount(const SharedPrefsStorageService &prefs)
{
    if (!prefs.getBoolValue(SessionKeys::isUserLogin))
        return false;
    const QString mode = prefs.getStringValue(SessionKeys::authMode).value_or(QString()).trimmed();
    // Guests count as signed in here and must pass the same session and profile tests as a full
    // login.
    if (mode != QLatin1String("logged_in") && mode != QLatin1String("guest"))
        return false;
    if (!hasRecoverableCustomerSession(prefs))
        return false;
    const QString server = CustomerAccountScope::activeServerId(prefs);
    // The account is looked up per server, so changing the active server changes which profile is
    // asked.
    const auto account = CustomerAccountScope::activeAccountIdForServer(prefs, server);
    if (!account)
        return false;
    const auto profile = StoredAccountProfiles::find(prefs, server, *account);
    return profile && profile->canEnterApp();
}

namespace {

// The stores a clearing runs on, each with whether a clearing of the secure session keys was asked
// for meanwhile. The clearing's own session change runs the router's redirect, which asks for a
// clearing again: that one, and any other that comes while the first is under way, has nothing
// left to do but the secure keys the first one kept.
QHash<const SharedPrefsStorageService *, bool> &clearingStores()
{
    // Keyed by the store's address. Nothing locks the table, so all clearings have to run on one
    // thread.
    static QHash<const SharedPrefsStorageService *, bool> stores;
    return stores;
}

} // namespace

QCoro::Task<> BootstrapRouteGuard::clearStaleSignIn(std::reference_wrapper<SharedPrefsStorageService> prefs, bool clearSecureSession)
{
    const SharedPrefsStorageService *store = &prefs.get();
    if (clearingStores().contains(store)) {
        // Only a wish for the secure keys is noted; a later call with false does not take it back.
        // The caller's await ends here at once, possibly before the running clearing is done.
        if (clearSecureSession)
            clearingStores()[store] = true;
        co_return;
    }
    // Entered before the first await, so a call that arrives while this one is suspended already
    // finds it.
    clearingStores().insert(store, false);
    try {
        co_await clearStoredSignIn(prefs, clearSecureSession);
        // A second pass runs only if the first kept the secure keys and someone asked for them
        // meanwhile: started with false, then called with true, gives one pass of each. The store
        // is still listed, so the second pass's own signal starts nothing.
        if (!clearSecureSession && clearingStores().value(store))
            co_await clearStoredSignIn(prefs, true);
    } catch (...) {
        // An entry left behind would make each later clearing of this store return without doing
        // anything.
        clearingStores().remove(store);
        throw;
    }
    clearingStores().remove(store);
}

QCoro::Task<> BootstrapRouteGuard::clearStoredSignIn(std::reference_wrapper<SharedPrefsStorageService> prefs, bool clearSecureSession)
{
    if (prefs.get().getBoolValue(SessionKeys::isUserLogin))
        qCInfo(lcAccount) << "Signed out: the stored sign-in may no longer enter";
    // The login flag goes first: once it is written, hasRoutableSignedInAccount answers false even
    // if a later step throws.
    co_await prefs.get().setBoolValue(SessionKeys::isUserLogin, false);
    co_await prefs.get().setBoolValue(SessionKeys::mustChangePassword, false);
    co_await prefs.get().removeKey(SessionKeys::authMode);
    co_await CustomerAccountScope::clearActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs));
    co_await CustomerAccountScope::clearActiveRuntime(prefs, clearSecureSession);
    // These flags go whatever clearSecureSession says. With both false,
    // hasRecoverableCustomerSession answers false even where the secrets were kept.
    co_await prefs.get().setBoolValue(SessionKeys::apiSessionPresent, false);
    co_await prefs.get().setBoolValue(SessionKeys::apiRefreshSessionPresent, false);
    co_await prefs.get().removeKey(SessionKeys::apiSessionExpiresAt);
    // Lists kept for the signed-in account (prepared messages, group chats) forget it on this.
    SessionState::instance().notifyListeners();
}

QCoro::Task<bool> BootstrapRouteGuard::storedSessionLost(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    if (!prefs.get().getBoolValue(SessionKeys::isUserLogin) || !hasRecoverableCustomerSession(prefs))
        co_return false;
    try {
        // One token that is not blank settles it, so the refresh token is read only when the
        // access token is missing or blank.
        for (const QString &key : { SessionKeys::apiToken, SessionKeys::apiRefreshToken }) {
            const std::optional<QString> secret = co_await prefs.get().getSecureStringValue(key);
            if (secret && !secret->trimmed().isEmpty())
                co_return false;
        }
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> BootstrapRouteGuard::clearActiveBootstrap(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    // Each removal is awaited before the next, so one that throws leaves the keys after it in
    // place.
    for (const QString &key : { ServerChoiceKeys::activeServerId, ServerChoiceKeys::activeBaseUrl, ServerChoiceKeys::activeSocketUrl,
             ServerChoiceKeys::activeBootstrapTrusted, ServerChoiceKeys::activeBootstrapTrustExpiresAt,
             ServerChoiceKeys::activeBootstrapDiagnosticCode })
        co_await prefs.get().removeKey(key);
}

} // namespace zelmor
