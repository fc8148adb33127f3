#pragma once

#include "application/domain/entities/api_error_model.h"
#include "application/domain/entities/update/update_entities.h"
#include "core/helper/either.h"

#include <QCoroTask>

#include <memory>

namespace zelmor {

class UpdateClient;

// The update service's three checks as entities, or the error record of whatever went wrong.
// Never throws.
class UpdateRemoteDataSource
{
public:
    explicit UpdateRemoteDataSource(std::shared_ptr<UpdateClient> client);

    QCoro::Task<Either<ApiErrorModel, VersionCheckEntity>> checkVersion(QString projectId);
    QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> checkMaintenance(QString projectId);
    QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> getAppSources(QString projectId);

    // The error record of a failed call: the request error's body when it has one, else its
    // message ("Network error" when none) with status 500; anything else "Unexpected: …".
    static ApiErrorModel errorOf(const std::exception_ptr &error);

private:
    std::shared_ptr<UpdateClient> _client;
};

} // namespace zelmor
