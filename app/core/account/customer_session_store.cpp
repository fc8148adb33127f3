/*
 * Writes a session's tokens to secure storage and mirrors its presence and expiry in the plain
 * preferences. A save is also copied to the active account's scope, so that switching back can
 * restore it, and a clear empties that scope along with the unscoped keys.
 */
#include "core/account/customer_session_store.h"

#include "application/data/model/customer_contract/customer_contract_models.h"
#include "core/account_scope/customer_account_scope.h"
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
    co_await _prefs.setSecureStringValue(QStringLiteral("api_token"), session.accessToken);
    co_await _prefs.setSecureStringValue(QStringLiteral("api_token_expires_at"), expiresAt);
    co_await _prefs.setSecureStringValue(QStringLiteral("api_token_type"), session.tokenType);
    co_await _prefs.setBoolValue(QStringLiteral("api_session_present"), true);
    // The expiry is kept twice because secure values need an awaited read, while this copy can be
    // read at once.
    co_await _prefs.setStringValue(QStringLiteral("api_session_expires_at"), expiresAt);
    const QString refresh = session.refreshToken.value_or(QString()).trimmed();
    if (!refresh.isEmpty()) {
        co_await _prefs.setSecureStringValue(QStringLiteral("api_refresh_token"), refresh);
        co_await _prefs.setBoolValue(QStringLiteral("api_refresh_session_present"), true);
    } else {
        // A session without a refresh token, or with a blank one, leaves the stored one in place;
        // the flag then tells whether a usable one exists.
        const auto stored = co_await _prefs.getSecureStringValue(QStringLiteral("api_refresh_token"));
        co_await _prefs.setBoolValue(QStringLiteral("api_refresh_session_present"), stored && !stored->trimmed().isEmpty());
    }
    // With no active account there is no scope to copy to, and the session stays in the unscoped
    // keys.
    if (const auto scope = CustomerAccountScope::activeScopeId(_prefs))
        co_await CustomerAccountScope::saveActiveRuntimeToScope(_prefs, *scope);
}

QCoro::Task<> CustomerSessionStore::clear()
{
    // The scope is emptied too, otherwise a later restore would bring the ended session back.
    if (const auto scope = CustomerAccountScope::activeScopeId(_prefs))
        co_await CustomerAccountScope::clearScopedRuntime(_prefs, *scope);
    co_await CustomerAccountScope::clearActiveRuntime(_prefs, true);
    co_await _prefs.setBoolValue(QStringLiteral("api_session_present"), false);
    co_await _prefs.setBoolValue(QStringLiteral("api_refresh_session_present"), false);
    co_await _prefs.removeKey(QStringLiteral("api_session_expires_at"));
}

} // namespace zelmor
