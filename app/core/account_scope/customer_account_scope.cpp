/*
 * Carries an account's preferences and tokens between the plain keys the app reads and a saved
 * copy for that account. The four key lists decide what travels, and save, restore and both clears
 * walk those same lists, so a key added to a list is covered by all of them. The scope of a copy
 * comes from the stored server choice and the active account id. On a switch, save the outgoing
 * scope while the plain keys still hold its state, and only then restore the incoming one. The
 * coroutines work key by key with waits between, so await each to its end before starting the
 * next.
 */
#include "core/account_scope/customer_account_scope.h"

#include "core/account_scope/account_scope_keys.h"
#include "core/account_scope/my_account_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/moderation/active_restriction.h"
#include "core/policy/app_permissions.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/channel_list_keys.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/rtc_admission_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {
const QString separator = QStringLiteral("::");

// Plain ASCII ranges: a letter such as "é" is refused, which QChar's own letter test would accept.
// The colon passes, so an account id of the form "server:user" keeps its shape.
bool allowedIdChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == ':' || u == '-';
}

// Turns a blank value into no value, so callers can go on to their fallback: " 7 " gives "7",
// while "   " gives nothing.
std::optional<QString> nonBlankTrimmed(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}
} // namespace

// The expiry entries travel with their tokens, so a restored token is not paired with another
// account's expiry.
const QStringList CustomerAccountScope::secureSessionKeys = {
    SessionKeys::apiToken,
    SessionKeys::apiRefreshToken,
    SessionKeys::apiTokenExpiresAt,
    SessionKeys::apiTokenType,
    RtcAdmissionKeys::token,
    RtcAdmissionKeys::expiresAt,
};

// These go through the string calls of the store; a flag or a number belongs in one of the next
// two lists.
const QStringList CustomerAccountScope::runtimePreferenceKeys = {
    CustomerFeaturePolicySnapshot::configKey,
    CustomerFeaturePolicySnapshot::cachedAtKey,
    PttSessionKeys::displayName,
    PttSessionKeys::activeChannelId,
    PttSessionKeys::activeChannelName,
    // The account's channels with their permissions: they decide talk, whisper and SOS.
    ChannelListKeys::customerChannelCache,
    AppPermissions::prefsKey,
    QString::fromLatin1(ActiveRestrictionStore::preferenceKey),
    SessionKeys::avatarPrivacy,
    MyAccountKeys::bio,
    MyAccountKeys::handle,
    ServerChoiceKeys::activeCustomerPanelCode,
    ServerChoiceKeys::activeConnectionCode,
    SessionKeys::apiSessionExpiresAt,
};

const QStringList CustomerAccountScope::sessionFlagKeys = {
    SessionKeys::apiSessionPresent,
    SessionKeys::apiRefreshSessionPresent,
};

// The upload limit is a grant of one account's sign-in: the next account must not inherit it.
const QStringList CustomerAccountScope::runtimeIntKeys = {
    SessionKeys::uploadLimitMb,
};

// Replaces unit for unit, so the trimmed length is kept: " a b/7 " becomes "a_b_7". This cannot be
// undone, which is why the active account preference stores the id as given and only keys use this
// form.
QString CustomerAccountScope::normalizeId(const QString &id)
{
    const QString trimmed = id.trimmed();
    // A blank id gets a word of its own, so a key built from it does not end in a bare separator.
    if (trimmed.isEmpty())
        return QStringLiteral("empty");
    QString out;
    out.reserve(trimmed.size());
    // QString is UTF-16: a character outside the 16-bit range is two units and becomes "__".
    for (const QChar c : trimmed)
        out.append(allowedIdChar(c) ? c : QChar(u'_'));
    return out;
}

// Server "srv 1" with account "srv 1:42" gives "srv_1::srv_1:42". A change to this form would
// leave copies saved under the former keys unfound.
QString CustomerAccountScope::scopeId(const QString &serverId, const QString &accountId)
{
    return normalizeId(serverId) + separator + normalizeId(accountId);
}

// Appends the scope as it stands, so pass one built by scopeId(): "api_token" in scope "s1::s1:42"
// becomes "api_token::s1::s1:42".
QString CustomerAccountScope::scopedKey(const QString &key, const QString &scopeId)
{
    return key + separator + scopeId;
}

QString CustomerAccountScope::activeAccountKeyForServer(const QString &serverId)
{
    return AccountScopeKeys::activeAccountId + separator + normalizeId(serverId);
}

// Stands in while no server choice is stored, so keys and scopes still get a server part. The
// endpoint's name is in it, so differently named endpoints get separate scopes.
QString CustomerAccountScope::defaultServerId()
{
    return QStringLiteral("endpoint-profile-") + AppEndpointRegistry::resolveCurrent().name;
}

QString CustomerAccountScope::activeServerId(const SharedPrefsStorageService &prefs)
{
    return nonBlankTrimmed(prefs.getStringValue(ServerChoiceKeys::activeServerId)).value_or(defaultServerId());
}

std::optional<QString> CustomerAccountScope::activeAccountIdForServer(const SharedPrefsStorageService &prefs, const QString &serverId)
{
    // The server's own entry wins. The plain key is the fallback and holds the account that was
    // set last, whichever server that was for.
    if (auto own = nonBlankTrimmed(prefs.getStringValue(activeAccountKeyForServer(serverId))))
        return own;
    return nonBlankTrimmed(prefs.getStringValue(AccountScopeKeys::activeAccountId));
}

std::optional<QString> CustomerAccountScope::activeAccountId(const SharedPrefsStorageService &prefs)
{
    return activeAccountIdForServer(prefs, activeServerId(prefs));
}

std::optional<QString> CustomerAccountScope::activeScopeId(const SharedPrefsStorageService &prefs)
{
    // Read once and used for both the account lookup and the scope, so the two halves belong to
    // the same server.
    const QString server = activeServerId(prefs);
    const auto account = activeAccountIdForServer(prefs, server);
    if (!account)
        return std::nullopt;
    return scopeId(server, *account);
}

QString CustomerAccountScope::activeScopedKey(const SharedPrefsStorageService &prefs, const QString &key)
{
    const auto scope = activeScopeId(prefs);
    return scope ? scopedKey(key, *scope) : key;
}

// Needs a name even with no active account, where activeScopedKey() can use the bare key. Data
// kept under the fallback name is found only while this literal stays the same.
QString CustomerAccountScope::databaseScopeId(const SharedPrefsStorageService &prefs)
{
    return activeScopeId(prefs).value_or(QStringLiteral("legacy_single_account"));
}

QCoro::Task<> CustomerAccountScope::setActiveAccountForServer(
    std::reference_wrapper<SharedPrefsStorageService> prefs, QString serverId, QString accountId)
{
    // The server's own entry goes first: lookups prefer it, so they find the new account even
    // before the plain key follows. The server choice is a separate preference and is not changed
    // here.
    co_await prefs.get().setStringValue(activeAccountKeyForServer(serverId), accountId);
    co_await prefs.get().setStringValue(AccountScopeKeys::activeAccountId, accountId);
}

QCoro::Task<> CustomerAccountScope::clearActiveAccountForServer(std::reference_wrapper<SharedPrefsStorageService> prefs, QString serverId)
{
    co_await prefs.get().removeKey(activeAccountKeyForServer(serverId));
    // The plain key must go too, or activeAccountIdForServer() would fall back to it and still
    // find an account. Other servers keep their own entries.
    co_await prefs.get().removeKey(AccountScopeKeys::activeAccountId);
}

// Makes the scope mirror the plain keys: what is missing there is also removed from the scope, so
// leftovers of an earlier save cannot come back at the next restore. The plain keys stay as they
// are.
QCoro::Task<> CustomerAccountScope::saveActiveRuntimeToScope(std::reference_wrapper<SharedPrefsStorageService> prefs, QString scope)
{
    for (const QString &key : runtimePreferenceKeys) {
        // An empty string still counts as a value and is copied, unlike a blank secure entry
        // further down.
        const auto value = prefs.get().getStringValue(key);
        if (value)
            co_await prefs.get().setStringValue(scopedKey(key, scope), *value);
        else
            co_await prefs.get().removeKey(scopedKey(key, scope));
    }
    for (const QString &key : sessionFlagKeys) {
        if (prefs.get().getBoolValue(key))
            co_await prefs.get().setBoolValue(scopedKey(key, scope), true);
        else
            co_await prefs.get().removeKey(scopedKey(key, scope));
    }
    for (const QString &key : runtimeIntKeys) {
        // Presence decides, not the number, so a stored 0 is copied as 0 and not taken for a
        // missing limit.
        if (prefs.get().containsKey(key))
            co_await prefs.get().setIntValue(scopedKey(key, scope), prefs.get().getIntValue(key));
        else
            co_await prefs.get().removeKey(scopedKey(key, scope));
    }
    for (const QString &key : secureSessionKeys) {
        const auto value = co_await prefs.get().getSecureStringValue(key);
        // A blank token counts as none: the scoped entry is removed, so an older token does not
        // survive there.
        if (value && !value->trimmed().isEmpty())
            co_await prefs.get().setSecureStringValue(scopedKey(key, scope), *value);
        else
            co_await prefs.get().removeSecureKey(scopedKey(key, scope));
    }
}

// Overwrites the plain keys, so state that was not saved first is lost. A scope that was never
// saved removes every listed plain key, which gives a new account an empty start. The session
// flags change before the tokens, so read neither until the task is done.
QCoro::Task<> CustomerAccountScope::restoreRuntimeFromScope(std::reference_wrapper<SharedPrefsStorageService> prefs, QString scope)
{
    for (const QString &key : runtimePreferenceKeys) {
        const auto value = prefs.get().getStringValue(scopedKey(key, scope));
        if (value)
            co_await prefs.get().setStringValue(key, *value);
        else
            co_await prefs.get().removeKey(key);
    }
    for (const QString &key : sessionFlagKeys) {
        if (prefs.get().getBoolValue(scopedKey(key, scope)))
            co_await prefs.get().setBoolValue(key, true);
        else
            co_await prefs.get().removeKey(key);
    }
    for (const QString &key : runtimeIntKeys) {
        if (prefs.get().containsKey(scopedKey(key, scope)))
            co_await prefs.get().setIntValue(key, prefs.get().getIntValue(scopedKey(key, scope)));
        else
            co_await prefs.get().removeKey(key);
    }
    for (const QString &key : secureSessionKeys) {
        const auto value = co_await prefs.get().getSecureStringValue(scopedKey(key, scope));
        if (value && !value->trimmed().isEmpty())
            co_await prefs.get().setSecureStringValue(key, *value);
        else
            co_await prefs.get().removeSecureKey(key);
    }
}

QCoro::Task<> CustomerAccountScope::clearScopedRuntime(std::reference_wrapper<SharedPrefsStorageService> prefs, QString scope)
{
    // Tokens go first, so they are already removed if a later step throws. Only the saved copy is
    // touched; an active account keeps its plain keys.
    for (const QString &key : secureSessionKeys)
        co_await prefs.get().removeSecureKey(scopedKey(key, scope));
    for (const QString &key : runtimePreferenceKeys)
        co_await prefs.get().removeKey(scopedKey(key, scope));
    for (const QString &key : sessionFlagKeys)
        co_await prefs.get().removeKey(scopedKey(key, scope));
    for (const QString &key : runtimeIntKeys)
        co_await prefs.get().removeKey(scopedKey(key, scope));
}

// Leaves the scoped copies alone, so a later restore can bring the account back. With
// `clearSecureSession` false the tokens stay, but the session flags are removed all the same.
QCoro::Task<> CustomerAccountScope::clearActiveRuntime(std::reference_wrapper<SharedPrefsStorageService> prefs, bool clearSecureSession)
{
    if (clearSecureSession) {
        for (const QString &key : secureSessionKeys)
            co_await prefs.get().removeSecureKey(key);
    }
    for (const QString &key : runtimePreferenceKeys)
        co_await prefs.get().removeKey(key);
    for (const QString &key : sessionFlagKeys)
        co_await prefs.get().removeKey(key);
    for (const QString &key : runtimeIntKeys)
        co_await prefs.get().removeKey(key);
    // These two are in none of the lists: a save does not copy them and a restore neither sets nor
    // removes them, so they need removing by name.
    co_await prefs.get().removeKey(PttSessionKeys::roomName);
    co_await prefs.get().removeKey(PttSessionKeys::socketId);
}

} // namespace zelmor
