/*
 * Passes three project queries to one remote source and returns each answer unchanged, an
 * ApiErrorModel included. Nothing is cached here, so each call asks the source again.
 */
#include "application/data/repositories/update_repository_impl.h"

#include "application/data/data_sources/update/update_remote_data_source.h"

namespace zelmor {

UpdateRepositoryImpl::UpdateRepositoryImpl(std::shared_ptr<UpdateRemoteDataSource> remote)
    : _remote(std::move(remote))
{ }

// The project id is taken by value, so it lives in the coroutine frame until the source has
// answered.
QCoro::Task<Either<ApiErrorModel, VersionCheckEntity>> UpdateRepositoryImpl::checkVersion(QString projectId)
{
    co_return co_await _remote->checkVersion(projectId);
}

QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> UpdateRepositoryImpl::checkMaintenance(QString projectId)
{
    co_return co_await _remote->checkMaintenance(projectId);
}

QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> UpdateRepositoryImpl::getAppSources(QString projectId)
{
    co_return co_await _remote->getAppSources(projectId);
}

} // namespace zelmor
