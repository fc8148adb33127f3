/*
 * Keeps the list of known servers as one JSON text in preferences, and the active server as a set
 * of separate keys beside it. Reading tolerates damage: bad elements are skipped, and stale or
 * malformed servers are filtered out for callers who want usable ones. When the endpoint profile
 * in force is the local mock, its built-in server is offered as well and serves as the fallback
 * for the active one. Changing the active server also swaps the account runtime: the outgoing
 * scope is saved before any key changes, then the account last active on the new server is
 * restored or the runtime is cleared.
 */
#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "core/customer_contract/customer_trusted_hosts.h"

#include "core/account/account_neighbours.h"
#include "core/account_scope/account_log.h"
#include "core/account_scope/account_scope_keys.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zelmor {

namespace {
const QString listKey = ServerChoiceKeys::serverProfiles;
} // namespace

ServerProfileLocalDataSource::~ServerProfileLocalDataSource() = default;

ServerProfileLocalDataSourceImpl::ServerProfileLocalDataSourceImpl(
    SharedPrefsStorageService &prefs, std::shared_ptr<AccountNeighbours> neighbours)
    : _prefs(prefs)
    , _neighbours(std::move(neighbours))
{
    // Checked once here because setActiveServer uses the neighbours without a test.
    if (!_neighbours)
        throw ArgumentError(QStringLiteral("The server store needs the account neighbours."), {}, QStringLiteral("neighbours"));
}

QList<ServerProfileModel> ServerProfileLocalDataSourceImpl::readAll(const SharedPrefsStorageService &prefs)
{
    QList<ServerProfileModel> profiles;
    const auto raw = prefs.getStringValue(listKey);
    if (!raw || raw->trimmed().isEmpty())
        return profiles;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &error);
    // A text that does not parse also lands here, as its document is null and thus no array. The
    // stored text itself is left untouched.
    if (!doc.isArray()) {
        qCWarning(lcAccount) << "Stored server list is unreadable and was ignored:" << error.errorString();
        return profiles;
    }
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject()) {
            qCWarning(lcAccount) << "Skipped stored server" << i << "(not an object)";
            continue;
        }
        // One bad element costs only itself: [server, 5, server] yields two profiles and a warning
        // for index 1. Only FormatError is absorbed, other exceptions go to the caller.
        try {
            profiles.append(ServerProfileModel::fromJson(array.at(i).toObject()));
        } catch (const FormatError &e) {
            qCWarning(lcAccount) << "Skipped stored server" << i << e.message();
        }
    }
    return profiles;
}

bool ServerProfileLocalDataSourceImpl::hasFreshTrust(const ServerProfileEntity &profile)
{
    // Needs the trust flag and an expiry; a profile without an expiry is never fresh. The
    // comparison is strict, so trust that ends at 12:00:00 is already stale at 12:00:00. Both
    // sides are in UTC.
    return profile.trustedBootstrap && profile.trustExpiresAt && Clock::instance().nowUtc() < profile.trustExpiresAt->toUTC();
}

bool ServerProfileLocalDataSourceImpl::isUsable(const ServerProfileEntity &profile)
{
    return hasFreshTrust(profile) && AppEndpointRegistry::isStructurallyAllowedCustomerApiBaseUrl(profile.baseUrl, true)
        && AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(profile.socketUrl, true);
}

std::optional<ServerProfileModel> ServerProfileLocalDataSourceImpl::currentEndpointServer()
{
    const AppEndpointConfig current = AppEndpointRegistry::resolveCurrent();
    if (current.profile != AppEndpointProfile::localMock)
        return std::nullopt;
    return ServerProfileModel::builtIn(current);
}

QList<ServerProfileModel> ServerProfileLocalDataSourceImpl::getServers() const
{
    QList<ServerProfileModel> usable;
    // readAll returns a fresh list, so moving profiles out of it does not touch what is stored.
    for (auto &profile : readAll(_prefs)) {
        if (isUsable(profile))
            usable.append(std::move(profile));
    }
    // The built-in server joins without passing isUsable. Under the local mock, a fresh A and an
    // expired B give [built-in, A]. If A has the built-in id, the stored A wins and the result is
    // [A]. With nothing usable the result is the built-in alone, or empty outside the local mock.
    const auto builtIn = currentEndpointServer();
    if (usable.isEmpty()) {
        if (builtIn)
            usable.append(*builtIn);
        return usable;
    }
    if (builtIn && std::none_of(usable.begin(), usable.end(), [&](const auto &p) { return p.id == builtIn->id; }))
        usable.prepend(*builtIn);
    return usable;
}

std::optional<ServerProfileModel> ServerProfileLocalDataSourceImpl::getActiveServer() const
{
    const QString active = _prefs.getStringValue(ServerChoiceKeys::activeServerId).value_or(QString());
    if (active.trimmed().isEmpty())
        return currentEndpointServer();
    // Searches the filtered list, so an active server whose trust has run out is not found and the
    // endpoint's own server is returned instead, or none outside the local mock. The chosen id
    // stays stored.
    for (auto &profile : getServers()) {
        if (profile.id == active) {
            if (hasFreshTrust(profile))
                return std::move(profile);
            break;
        }
    }
    return currentEndpointServer();
}

QCoro::Task<> ServerProfileLocalDataSourceImpl::saveServers(QList<ServerProfileModel> servers)
{
    // Replaces the whole stored list. An edit should start from getStoredServers: getServers
    // leaves out expired entries, which would be lost here, and may add the built-in one.
    QJsonArray array;
    for (const auto &profile : servers)
        array.append(profile.toJson());
    co_await _prefs.setStringValue(listKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> ServerProfileLocalDataSourceImpl::setActiveServer(ServerProfileModel profile)
{
    // One local mock address is enough to replace the whole profile, so that every key below comes
    // from the built-in server and none from a mixed one.
    if (AppEndpointRegistry::isLocalMockSelector(profile.baseUrl) || AppEndpointRegistry::isLocalMockSelector(profile.socketUrl))
        profile = ServerProfileModel::builtIn(AppEndpointRegistry::configFor(QStringLiteral("local_mock")));
    // Read before any key changes: it names the scope that the outgoing runtime belongs to, and
    // the end of this method compares against it.
    const auto previousScope = CustomerAccountScope::activeScopeId(_prefs);
    if (previousScope)
        co_await CustomerAccountScope::saveActiveRuntimeToScope(_prefs, *previousScope);
    co_await _prefs.setStringValue(ServerChoiceKeys::activeServerId, profile.id);
    co_await _prefs.setStringValue(ServerChoiceKeys::activeBaseUrl, profile.baseUrl);
    co_await _prefs.setStringValue(ServerChoiceKeys::activeSocketUrl, profile.socketUrl);
    co_await _prefs.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, profile.trustedBootstrap);
    // An absent value removes its key, here and for the domains below. Otherwise the previous
    // server's expiry or hosts would stay in force for the new one.
    if (profile.trustExpiresAt)
        co_await _prefs.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(*profile.trustExpiresAt));
    else
        co_await _prefs.removeKey(ServerChoiceKeys::activeBootstrapTrustExpiresAt);
    // An answer's signalling address may lie on any of these hosts.
    if (profile.allowedDomains.isEmpty())
        co_await _prefs.removeKey(CustomerTrustedHosts::allowedDomainsKey);
    else
        co_await _prefs.setStringList(CustomerTrustedHosts::allowedDomainsKey, profile.allowedDomains);
    // Looked up by the new server's id. The found account is made active before its runtime is
    // restored.
    const auto account = CustomerAccountScope::activeAccountIdForServer(_prefs, profile.id);
    if (account) {
        co_await _prefs.setStringValue(AccountScopeKeys::activeAccountId, *account);
        co_await CustomerAccountScope::restoreRuntimeFromScope(_prefs, CustomerAccountScope::scopeId(profile.id, *account));
        // Dropped after the restore, so that neither a value from before the switch nor a restored
        // one remains: the room and the socket belong to an earlier connection.
        co_await _prefs.removeKey(PttSessionKeys::roomName);
        co_await _prefs.removeKey(PttSessionKeys::socketId);
    } else {
        co_await CustomerAccountScope::clearActiveRuntime(_prefs, true);
        co_await _prefs.removeKey(AccountScopeKeys::activeAccountId);
    }
    // Ids of another server name other people: its directory, names and ranks go.
    if (CustomerAccountScope::activeScopeId(_prefs) != previousScope)
        _neighbours->clearKnownRanks();
}

} // namespace zelmor
