#pragma once

#include "application/data/model/models/server/server_profile_model.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace zelmor {

class AccountNeighbours;
class SharedPrefsStorageService;

// The stored verified servers and the active one.
class ServerProfileLocalDataSource
{
public:
    virtual ~ServerProfileLocalDataSource();
    // The usable stored servers (trusted, trust fresh, addresses of the right shape).
    [[nodiscard]] virtual QList<ServerProfileModel> getServers() const = 0;
    // Every readable stored profile, usable or not.
    [[nodiscard]] virtual QList<ServerProfileModel> getStoredServers() const = 0;
    [[nodiscard]] virtual std::optional<ServerProfileModel> getActiveServer() const = 0;
    virtual QCoro::Task<> saveServers(QList<ServerProfileModel> servers) = 0;
    // Makes the server active and brings back the account last active on it.
    virtual QCoro::Task<> setActiveServer(ServerProfileModel profile) = 0;
};

class ServerProfileLocalDataSourceImpl : public ServerProfileLocalDataSource
{
public:
    // The neighbours forget what the outgoing account's directory taught when a server change
    // brings another account back.
    ServerProfileLocalDataSourceImpl(SharedPrefsStorageService &prefs, std::shared_ptr<AccountNeighbours> neighbours);

    // Every stored profile, usable or not; unreadable elements are skipped (and logged).
    static QList<ServerProfileModel> readAll(const SharedPrefsStorageService &prefs);
    static bool hasFreshTrust(const ServerProfileEntity &profile);
    static bool isUsable(const ServerProfileEntity &profile);
    // The built-in server of the endpoint profile in force; none unless that is the local mock.
    static std::optional<ServerProfileModel> currentEndpointServer();

    QList<ServerProfileModel> getServers() const override;
    QList<ServerProfileModel> getStoredServers() const override { return readAll(_prefs); }
    std::optional<ServerProfileModel> getActiveServer() const override;
    QCoro::Task<> saveServers(QList<ServerProfileModel> servers) override;
    QCoro::Task<> setActiveServer(ServerProfileModel profile) override;

private:
    SharedPrefsStorageService &_prefs;
    std::shared_ptr<AccountNeighbours> _neighbours;
};

} // namespace zelmor
