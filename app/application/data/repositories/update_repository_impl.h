/*
 * Declares an update repository whose only state is a shared remote source; its three queries are
 * independent and may be called in any order.
 */
#pragma once

#include "application/domain/repositories/update_repository.h"

#include <memory>

namespace zelmor {

class UpdateRemoteDataSource;

class UpdateRepositoryImpl final : public UpdateRepository
{
public:
    explicit UpdateRepositoryImpl(std::shared_ptr<UpdateRemoteDataSource> remote);
    QCoro::Task<Either<ApiErrorModel, VersionCheckEntity>> checkVersion(QString projectId) override;
    QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> checkMaintenance(QString projectId) override;
    QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> getAppSources(QString projectId) override;

private:
    // Must not be null: each query dereferences it directly.
    std::shared_ptr<UpdateRemoteDataSource> _remote;
};

} // namespace zelmor
