/*
 * Turns a verified bootstrap into a stored, active server profile. validateServer keeps the last
 * verified answer in memory, and saveServer goes through only when its two addresses match that
 * answer and the trust has not run out, so validation must come first on the same object. Saving
 * replaces the profiles stored for that base and then makes the new one active; getActiveServer
 * asks the local source for it.
 */
#include "application/data/repositories/server_profile_repository_impl.h"

#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "core/config/app_endpoint_registry.h"
#include "core/helper/errors/errors.h"
#include "core/time/clock.h"

namespace zelmor {

namespace {

// Checks the address as given, then trims it and drops one trailing slash; a refused address
// throws ArgumentError. The result has the same form as comparable() gives, which the lookup in
// saveServer relies on.
QString normalised(const QString &url, bool socket)
{
    const bool allowed = socket ? AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(url, true)
                                : AppEndpointRegistry::isStructurallyAllowedCustomerApiBaseUrl(url, true);
    if (!allowed)
        throw ArgumentError(
            (socket ? QStringLiteral("Untrusted RTC signaling URL.") : QStringLiteral("Untrusted Customer API URL.")) + u' ' + url);
    QString out = url.trimmed();
    if (out.endsWith(u'/'))
        out.chop(1);
    return out;
}

// Stored addresses compare trimmed and without one trailing "/", as they are stored.
QString comparable(const QString &url)
{
    QString out = url.trimmed();
    if (out.endsWith(u'/'))
        out.chop(1);
    return out;
}

} // namespace

ServerProfileRepositoryImpl::ServerProfileRepositoryImpl(std::shared_ptr<ServerProfileLocalDataSource> servers,
    std::shared_ptr<ServerBootstrapRemoteDataSource> bootstrap, std::function<QString()> newId)
    : _servers(std::move(servers))
    , _bootstrap(std::move(bootstrap))
    , _newId(std::move(newId))
{ }

QCoro::Task<ServerBootstrapEntity> ServerProfileRepositoryImpl::validateServer(QString selector)
{
    auto verified = co_await _bootstrap->validateServer(selector);
    // Reached only when the check did not throw, so a failed validation leaves the earlier answer
    // in place.
    _verified = verified;
    co_return ServerBootstrapEntity(verified);
}

QCoro::Task<ServerProfileEntity> ServerProfileRepositoryImpl::saveServer(QString baseUrl, QString name, QString socketUrl)
{
    const QDateTime now = Clock::instance().nowUtc();
    // The comparison is exact, so both addresses must be passed just as the bootstrap gave them.
    // The expiry is exclusive: at the very instant of trustExpiresAt the save is already refused.
    if (!_verified || _verified->apiBaseUrl() != baseUrl || _verified->rtcSignalingUrl() != socketUrl
        || !(now < _verified->trustExpiresAt().toUTC()))
        throw StateError(QStringLiteral("Verified customer bootstrap is required."));
    const QString base = normalised(baseUrl, false);
    const QString socket = normalised(socketUrl, true);

    // Every stored profile of this base counts, usable or not: a profile whose trust ran out
    // keeps its id, so the accounts stored under it stay with it.
    const auto stored = _servers->getStoredServers();
    ServerProfileModel profile;
    // The fresh id and creation time stand only when the loop below finds no profile of this base.
    profile.id = _newId();
    profile.createdAt = now;
    for (const auto &server : stored) {
        if (comparable(server.baseUrl) == base) {
            profile.id = server.id;
            profile.createdAt = server.createdAt;
            break;
        }
    }
    profile.name = name;
    profile.baseUrl = base;
    profile.socketUrl = socket;
    profile.trustedBootstrap = true;
    profile.trustExpiresAt = _verified->trustExpiresAt();
    profile.lastUsedAt = now;
    profile.allowedDomains = _verified->allowedDomains();

    QList<ServerProfileModel> next;
    // Expired profiles stay stored (getServers does not offer them) so a later save of their
    // base finds their id again.
    for (auto server : stored) {
        // Drops every entry of this base, so duplicates shrink to one. With A (id 1), B (id 2) and
        // A (id 3) stored, saving A leaves B (id 2), then A (id 1).
        if (comparable(server.baseUrl) != base)
            next.append(std::move(server));
    }
    next.append(profile);
    // Storing comes first: if it throws, setActiveServer is not reached.
    co_await _servers->saveServers(next);
    co_await _servers->setActiveServer(profile);
    co_return ServerProfileEntity(profile);
}

QCoro::Task<std::optional<ServerProfileEntity>> ServerProfileRepositoryImpl::getActiveServer()
{
    const auto active = _servers->getActiveServer();
    if (!active)
        co_return std::nullopt;
    co_return ServerProfileEntity(*active);
}

} // namespace zelmor
