#pragma once

#include "application/domain/entities/api_error_model.h"
#include "application/domain/entities/update/update_entities.h"
#include "core/helper/either.h"

#include <QCoroTask>

namespace zelmor {

// The update service's checks, each answered with the entity or the service's error record.
class UpdateRepository
{
public:
    virtual ~UpdateRepository() = default;
    virtual QCoro::Task<Either<ApiErrorModel, VersionCheckEntity>> checkVersion(QString projectId) = 0;
    virtual QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> checkMaintenance(QString projectId) = 0;
    virtual QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> getAppSources(QString projectId) = 0;
};

} // namespace zelmor
