/*
 * Interface for fetching, storing and listing notices and for recording that they were read or
 * shown.
 */
#pragma once

#include "application/domain/entities/api_error_model.h"
#include "core/helper/either.h"
#include "core/notices/notice_item_entity.h"

#include <QCoroTask>
#include <QStringList>

namespace zelmor {

class NoticesRepository
{
public:
    virtual ~NoticesRepository() = default;
    // An error record comes back as the left value; the fetched list goes to the caller, in the
    // form syncAndStoreNotices takes.
    virtual QCoro::Task<Either<ApiErrorModel, QList<NoticeItemEntity>>> fetchRemote(QString projectId) = 0;
    virtual QCoro::Task<> syncAndStoreNotices(QList<NoticeItemEntity> entities) = 0;
    virtual QCoro::Task<QList<NoticeItemEntity>> getAllNotices() = 0;
    virtual QCoro::Task<QList<NoticeItemEntity>> getNoticesDueNow() = 0;
    virtual QCoro::Task<> markAsRead(QString uniqueId) = 0;
    virtual QCoro::Task<> markAllAsRead() = 0;
    virtual QCoro::Task<> countAShowing(QStringList ids) = 0;
};

} // namespace zelmor
