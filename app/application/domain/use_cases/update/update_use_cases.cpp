/*
 * Asks the UpdateRepository about version, maintenance and app sources for one project, and hands
 * the answers on as Results. The three execute() methods share one path: await the repository's
 * Either, then let asResult() translate it. Nothing is caught here, so an exception from the
 * repository reaches the awaiting caller.
 */
#include "application/domain/use_cases/update/update_use_cases.h"

#include "application/domain/repositories/update_repository.h"

namespace zelmor {

namespace {
// Entity is deduced from the answer, so one template serves all three calls; a right value is
// passed on unchanged and a left one keeps only its message.
template <typename Entity> Result<Entity> asResult(const Either<ApiErrorModel, Entity> &answer)
{
    if (answer.isLeft())
        return Result<Entity>::left(ServerFailure(answer.leftValue().message));
    return Result<Entity>::right(answer.rightValue());
}
} // namespace

CheckVersionUseCase::CheckVersionUseCase(std::shared_ptr<UpdateRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<VersionCheckEntity>> CheckVersionUseCase::execute(CheckVersionParams params)
{
    const auto answer = co_await _repository->checkVersion(params.projectId);
    co_return asResult(answer);
}

CheckMaintenanceUseCase::CheckMaintenanceUseCase(std::shared_ptr<UpdateRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<MaintenanceCheckEntity>> CheckMaintenanceUseCase::execute(CheckMaintenanceParams params)
{
    const auto answer = co_await _repository->checkMaintenance(params.projectId);
    co_return asResult(answer);
}

GetAppSourcesUseCase::GetAppSourcesUseCase(std::shared_ptr<UpdateRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<AppSourcesEntity>> GetAppSourcesUseCase::execute(GetAppSourcesParams params)
{
    const auto answer = co_await _repository->getAppSources(params.projectId);
    co_return asResult(answer);
}

} // namespace zelmor
