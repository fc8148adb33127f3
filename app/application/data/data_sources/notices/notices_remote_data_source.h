#pragma once

#include "application/domain/entities/api_error_model.h"
#include "core/helper/either.h"
#include "core/notices/notice_item_entity.h"

#include <QCoroTask>

#include <memory>

namespace zelmor {

class UpdateClient;

// The operator's current notices from the update service.
class NoticesRemoteDataSource
{
public:
    explicit NoticesRemoteDataSource(std::shared_ptr<UpdateClient> client);
    virtual ~NoticesRemoteDataSource() = default;

    // Never throws: every failure is a left value.
    virtual QCoro::Task<Either<ApiErrorModel, QList<NoticeItemEntity>>> getNotices(QString projectId);

private:
    std::shared_ptr<UpdateClient> _client;
};

} // namespace zelmor
