/*
 * Declares the three update use cases and the parameters they take. Each execute() receives its
 * parameters by value and passes the project id to the shared UpdateRepository, returning a task
 * whose Result holds either the entity or a failure.
 */
#pragma once

#include "application/domain/entities/update/update_entities.h"
#include "core/helper/either.h"

#include <QCoroTask>

#include <memory>

namespace zelmor {

// A forward declaration is enough because the shared_ptr members do not need the complete type
// here; the source file that calls the repository includes its header.
class UpdateRepository;

struct CheckVersionParams
{
    QString projectId;
};
struct CheckMaintenanceParams
{
    QString projectId;
};
struct GetAppSourcesParams
{
    QString projectId;
};

// Each turns the service's error record into a ServerFailure with its message.
class CheckVersionUseCase
{
public:
    explicit CheckVersionUseCase(std::shared_ptr<UpdateRepository> repository);
    QCoro::Task<Result<VersionCheckEntity>> execute(CheckVersionParams params);

private:
    std::shared_ptr<UpdateRepository> _repository;
};

class CheckMaintenanceUseCase
{
public:
    explicit CheckMaintenanceUseCase(std::shared_ptr<UpdateRepository> repository);
    QCoro::Task<Result<MaintenanceCheckEntity>> execute(CheckMaintenanceParams params);

private:
    std::shared_ptr<UpdateRepository> _repository;
};

class GetAppSourcesUseCase
{
public:
    explicit GetAppSourcesUseCase(std::shared_ptr<UpdateRepository> repository);
    QCoro::Task<Result<AppSourcesEntity>> execute(GetAppSourcesParams params);

private:
    std::shared_ptr<UpdateRepository> _repository;
};

} // namespace zelmor
