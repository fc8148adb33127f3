/*
 * Writes the customer session to preferences and wipes it again. Tokens go to secure values, while
 * presence flags and a second copy of the expiry go to plain ones. Both methods end in step with
 * the active account's scope: saving hands the freshly written values on to it, clearing wipes the
 * scope first and the active values after. The writes are separate awaited steps, one after the
 * other.
 */
#include "application/data/data_sources/account/customer_session_store.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/customer_contract/customer_contract_models.h"
#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

CustomerSessionStore::CustomerSessionStore(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

CustomerSessionStore::~CustomerSessionStore() = default;

QCoro::Task<> CustomerSessionStore::save(CustomerSessionModel session)
{
    const QString expiresAt = toIsoUtc(session.expiresAt);
    co_await _prefs.setSecureStringValue(SessionKeys::apiToken, session.accessToken);
    co_await _prefs.setSecureStringValue(SessionKeys::apiTokenExpiresAt, expiresAt);
    co_await _prefs.setSecureStringValue(SessionKeys::apiTokenType, session.tokenType);
    co_await _prefs.setBoolValue(SessionKeys::apiSessionPresent, true);
    co_await _prefs.setStringValue(SessionKeys::apiSessionExpiresAt, expiresAt);
    // A missing, empty or blank refresh token counts as none. The stored one then stays, and the
    // flag is worked out from it, so it is true only if that stored token is not blank.
    const QString refresh = session.refreshToken.value_or(QString()).trimmed();
    if (!refresh.isEmpty()) {
        co_await _prefs.setSecureStringValue(SessionKeys::apiRefreshToken, refresh);
        co_await _prefs.setBoolValue(SessionKeys::apiRefreshSessionPresent, true);
    } else {
        const auto stored = co_await _prefs.getSecureStringValue(SessionKeys::apiRefreshToken);
        co_await _prefs.setBoolValue(SessionKeys::apiRefreshSessionPresent, stored && !stored->trimmed().isEmpty());
    }
    // Must stay last, so that the scope is saved from the values written above. Without an active
    // scope the session lives in the active keys alone.
    if (const auto scope = CustomerAccountScope::activeScopeId(_prefs))
        co_await CustomerAccountScope::saveActiveRuntimeToScope(_prefs, *scope);
}

QCoro::Task<> CustomerSessionStore::clear()
{
    // The scope is looked up before the active runtime is cleared, while the keys that name it are
    // still untouched.
    if (const auto scope = CustomerAccountScope::activeScopeId(_prefs))
        co_await CustomerAccountScope::clearScopedRuntime(_prefs, *scope);
    co_await CustomerAccountScope::clearActiveRuntime(_prefs, true);
    co_await _prefs.setBoolValue(SessionKeys::apiSessionPresent, false);
    co_await _prefs.setBoolValue(SessionKeys::apiRefreshSessionPresent, false);
    co_await _prefs.removeKey(SessionKeys::apiSessionExpiresAt);
}

} // namespace zelmor
