/*
 * Declares a repository that carries state between calls: the bootstrap verified by validateServer
 * must still be held when saveServer runs, so both calls need the same object.
 */
#pragma once

#include "application/data/data_sources/server/endpoint_profile_bootstrap_data_source.h"
#include "application/domain/repositories/server_profile_repository.h"

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class ServerProfileLocalDataSource;

class ServerProfileRepositoryImpl : public ServerProfileRepository
{
public:
    ServerProfileRepositoryImpl(std::shared_ptr<ServerProfileLocalDataSource> servers,
        std::shared_ptr<ServerBootstrapRemoteDataSource> bootstrap, std::function<QString()> newId);

    QCoro::Task<ServerBootstrapEntity> validateServer(QString selector) override;
    QCoro::Task<ServerProfileEntity> saveServer(QString baseUrl, QString name, QString socketUrl) override;
    QCoro::Task<std::optional<ServerProfileEntity>> getActiveServer() override;

private:
    std::shared_ptr<ServerProfileLocalDataSource> _servers;
    std::shared_ptr<ServerBootstrapRemoteDataSource> _bootstrap;
    // Called once per save that passes its checks, even when a stored id then replaces the result;
    // an empty function would throw there.
    std::function<QString()> _newId;
    // The last verified bootstrap; it lets a save through while its trust lasts.
    std::optional<ServerBootstrapModel> _verified;
};

} // namespace zelmor
