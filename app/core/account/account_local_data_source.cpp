/*
 * Keeps the stored account profiles of the active server and moves session state between the
 * unscoped runtime keys and a scope per account. Profile changes read the whole list, edit it in
 * memory and write it back. A switch runs in a fixed order: the outgoing account's calls end and
 * its state is saved to its scope, the new account is made active, the unscoped keys are filled
 * for it and copied to its scope, and the neighbours forget last. Sign-out and removal share the
 * clearing of the active account and end with the database clean-up.
 */
#include "core/account/account_local_data_source.h"

#include "core/account/account_neighbours.h"
#include "core/account/my_account.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/account_scope/stored_account_profiles.h"
#include "core/config/server_choice_keys.h"
#include "core/database/local_store.h"
#include "core/database/scoped_local_data_cleanup.h"
#include "core/helper/errors/errors.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {
// An absent, empty or blank token counts as none, so logoutAccount can mark a profile as signed
// out with an empty string.
bool hasSecureValue(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}
} // namespace

AccountLocalDataSource::~AccountLocalDataSource() = default;

// `prefs` is held by reference and must outlive this object. `neighbours` is used without a null
// check on switch and sign-out, so it must be set.
AccountLocalDataSourceImpl::AccountLocalDataSourceImpl(
    SharedPrefsStorageService &prefs, std::shared_ptr<AccountNeighbours> neighbours, std::shared_ptr<LocalStore> store)
    : _prefs(prefs)
    , _neighbours(std::move(neighbours))
    , _store(std::move(store))
{
    // Missing, sign-out would leave the account's local data behind.
    if (!_store)
        throw ArgumentError(QStringLiteral("The account store needs the local store."), {}, QStringLiteral("store"));
}

QList<AccountProfileEntity> AccountLocalDataSourceImpl::getAccounts() const
{
    const QString server = CustomerAccountScope::activeServerId(_prefs);
    QList<AccountProfileEntity> out;
    // Profiles of other servers stay in the list but are left out here. Stored order is kept, and
    // deleteAccount relies on it to pick the next account.
    for (auto &profile : StoredAccountProfiles::read(_prefs)) {
        if (profile.serverId == server)
            out.append(std::move(profile));
    }
    return out;
}

std::optional<AccountProfileEntity> AccountLocalDataSourceImpl::getActiveAccount() const
{
    const auto active = CustomerAccountScope::activeAccountIdForServer(_prefs, CustomerAccountScope::activeServerId(_prefs));
    if (!active)
        return std::nullopt;
    for (auto &profile : getAccounts()) {
        if (profile.id == *active)
            return std::move(profile);
    }
    // The active id can name a profile that is not in the list; that reads the same as no active
    // account.
    return std::nullopt;
}

QCoro::Task<> AccountLocalDataSourceImpl::saveAccount(AccountProfileEntity profile)
{
    auto profiles = StoredAccountProfiles::read(_prefs);
    bool replaced = false;
    for (auto &stored : profiles) {
        // Id and server must both match, since two servers may use the same id for different
        // accounts.
        if (stored.id == profile.id && stored.serverId == profile.serverId) {
            // The whole record is replaced, token included, so the caller must pass a complete
            // profile and not just the changed fields.
            stored = profile;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        profiles.append(profile);
    co_await StoredAccountProfiles::write(_prefs, std::move(profiles));
}

QCoro::Task<> AccountLocalDataSourceImpl::setActiveAccount(AccountProfileEntity profile)
{
    // Read before the new account is made active below, as the answer would then be the new scope.
    // The scope covers server and id, so the same id on another server counts as a switch.
    const auto previousScope = CustomerAccountScope::activeScopeId(_prefs);
    const QString newScope = CustomerAccountScope::scopeId(profile.serverId, profile.id);
    const bool sameAccount = previousScope && *previousScope == newScope;
    // The outgoing account's state goes into its scope before anything of the new one is written;
    // what it was being told on screen goes with it.
    if (previousScope && !sameAccount) {
        co_await _neighbours->endCalls();
        _neighbours->clearToasts();
        co_await CustomerAccountScope::saveActiveRuntimeToScope(_prefs, *previousScope);
    }
    co_await saveAccount(profile);
    co_await CustomerAccountScope::setActiveAccountForServer(_prefs, profile.serverId, profile.id);
    co_await _prefs.setStringValue(PttSessionKeys::displayName, profile.displayName);

    const bool profileHasToken = hasSecureValue(profile.token);
    if (sameAccount) {
        // Activating the account that is already active: a token in the profile replaces the
        // unscoped one, and without one the runtime comes back from the account's own scope.
        if (profileHasToken)
            co_await _prefs.setSecureStringValue(SessionKeys::apiToken, *profile.token);
        else
            co_await CustomerAccountScope::restoreRuntimeFromScope(_prefs, newScope);
    } else {
        // Whatever the unscoped keys hold now is not this account's: never let a refresh token,
        // a grant or a runtime key pass from one account to another.
        const auto savedToken = co_await _prefs.getSecureStringValue(CustomerAccountScope::scopedKey(SessionKeys::apiToken, newScope));
        // A token in the scope means this account has a saved session on this device, so its whole
        // runtime is restored rather than built from the profile.
        if (hasSecureValue(savedToken)) {
            co_await CustomerAccountScope::restoreRuntimeFromScope(_prefs, newScope);
            // With no account active before, the profile's token replaces the one just restored;
            // on a switch from another account the restored token stays.
            if (!previousScope && profileHasToken)
                co_await _prefs.setSecureStringValue(SessionKeys::apiToken, *profile.token);
        } else {
            // The server choice typed for this sign-in belongs to it, not to the outgoing account.
            const auto connectionCode = _prefs.getStringValue(ServerChoiceKeys::activeConnectionCode);
            const auto panelCode = _prefs.getStringValue(ServerChoiceKeys::activeCustomerPanelCode);
            // Both codes were copied out before this clear and are written back only if they were
            // set, so an absent code stays absent.
            co_await CustomerAccountScope::clearActiveRuntime(_prefs, true);
            if (connectionCode)
                co_await _prefs.setStringValue(ServerChoiceKeys::activeConnectionCode, *connectionCode);
            if (panelCode)
                co_await _prefs.setStringValue(ServerChoiceKeys::activeCustomerPanelCode, *panelCode);
            if (profileHasToken)
                co_await _prefs.setSecureStringValue(SessionKeys::apiToken, *profile.token);
        }
    }
    // A restored copy never wins over the profile's name.
    co_await _prefs.setStringValue(PttSessionKeys::displayName, profile.displayName);
    // The scope copy is made once token and name have settled, so a later switch back restores
    // what is in force now.
    co_await CustomerAccountScope::saveActiveRuntimeToScope(_prefs, newScope);
    // Room and socket are dropped even when the same account is activated again.
    co_await _prefs.removeKey(PttSessionKeys::roomName);
    co_await _prefs.removeKey(PttSessionKeys::socketId);
    // Last, so that what the chat and the directory show next is read under the incoming account.
    if (!sameAccount) {
        _neighbours->clearKnownRanks();
        co_await _neighbours->clearChat();
    }
}

// Ends the active account's session on this device. The stored profile is left as it is;
// logoutAccount and deleteAccount change it before calling here.
QCoro::Task<> AccountLocalDataSourceImpl::clearActiveAccount()
{
    // While the outgoing account's session still holds, so the server hears the end.
    co_await _neighbours->endCalls();
    co_await CustomerAccountScope::clearActiveAccountForServer(_prefs, CustomerAccountScope::activeServerId(_prefs));
    co_await CustomerAccountScope::clearActiveRuntime(_prefs, true);
    // MyAccount::clear below does not remove this key, so it has to go here.
    co_await _prefs.removeKey(PttSessionKeys::displayName);
    co_await _prefs.removeKey(PttSessionKeys::roomName);
    co_await _prefs.removeKey(PttSessionKeys::socketId);
    co_await MyAccount::instance().clear(_prefs);
    _neighbours->clearKnownRanks();
    _neighbours->clearToasts();
    co_await _neighbours->clearChat();
}

// Signs the account out but keeps its profile in the list, with an empty token. The active session
// is cleared only if this account is the active one.
QCoro::Task<> AccountLocalDataSourceImpl::logoutAccount(QString accountId)
{
    const QString server = CustomerAccountScope::activeServerId(_prefs);
    auto profiles = StoredAccountProfiles::read(_prefs);
    for (auto &profile : profiles) {
        if (profile.id == accountId && profile.serverId == server) {
            profile.token = QString();
            profile.mustChangePassword = false;
            co_await StoredAccountProfiles::write(_prefs, profiles);
            co_await CustomerAccountScope::clearScopedRuntime(_prefs, CustomerAccountScope::scopeId(server, accountId));
            break;
        }
    }
    // With no active account the optional is empty and compares unequal, so nothing is cleared.
    if (CustomerAccountScope::activeAccountIdForServer(_prefs, server) == accountId)
        co_await clearActiveAccount();
    // Runs even if no stored profile matched, so leftover local data is still handled.
    co_await cleanUpDatabase(server, accountId, false);
}

QCoro::Task<> AccountLocalDataSourceImpl::deleteAccount(QString accountId)
{
    const QString server = CustomerAccountScope::activeServerId(_prefs);
    auto profiles = StoredAccountProfiles::read(_prefs);
    QList<AccountProfileEntity> removed;
    QList<AccountProfileEntity> kept;
    // Moves each profile into one of two lists, leaving `profiles` with moved-from entries that
    // must not be read again. Every match is removed, whereas logoutAccount stops at the first.
    for (auto &profile : profiles)
        (profile.id == accountId && profile.serverId == server ? removed : kept).append(std::move(profile));
    co_await StoredAccountProfiles::write(_prefs, kept);
    for (const auto &profile : removed)
        co_await CustomerAccountScope::clearScopedRuntime(_prefs, CustomerAccountScope::scopeId(profile.serverId, profile.id));
    if (CustomerAccountScope::activeAccountIdForServer(_prefs, server) == accountId) {
        // Cleared first: activating the next account would otherwise save the removed account's
        // session back into the scope just emptied.
        co_await clearActiveAccount();
        // The shortened list is already written, so the removed account cannot be picked. With A,
        // B and C stored and A active, deleting A activates B; deleting B instead leaves A active.
        // If none remain, no account is activated.
        const auto remaining = getAccounts();
        if (!remaining.isEmpty())
            co_await setActiveAccount(remaining.first());
    }
    co_await cleanUpDatabase(server, accountId, true);
}

// The ids are taken by value so that they live in the coroutine across its awaits. `remove`
// chooses between the clean-up for a deleted account and the one for a sign-out.
QCoro::Task<> AccountLocalDataSourceImpl::cleanUpDatabase(QString serverId, QString accountId, bool remove)
{
    // The local copy keeps the store alive until the clean-up ends, even if this object goes away
    // while it is suspended.
    const std::shared_ptr<LocalStore> store = _store;
    auto database = co_await store->database();
    ScopedLocalDataCleanup cleanup(database);
    if (remove)
        co_await cleanup.deleteAccount(serverId, accountId);
    else
        co_await cleanup.logoutAccount(serverId, accountId);
}

} // namespace zelmor
