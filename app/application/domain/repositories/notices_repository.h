#pragma once

#include "application/data/model/base_modeles/api_error_model.h"
#include "application/domain/entities/notices/notice_item_entity.h"
#include "core/helper/either.h"

#include <QCoroTask>
#include <QStringList>

namespace zelmor {

class NoticesRepository
{
public:
    virtual ~NoticesRepository() = default;
    virtual QCoro::Task<Either<ApiErrorModel, QList<NoticeItemEntity>>> fetchRemote(QString projectId) = 0;
    virtual QCoro::Task<> syncAndStoreNotices(QList<NoticeItemEntity> entities) = 0;
    virtual QCoro::Task<QList<NoticeItemEntity>> getAllNotices() = 0;
    virtual QCoro::Task<QList<NoticeItemEntity>> getNoticesDueNow() = 0;
    virtual QCoro::Task<> markAsRead(QString uniqueId) = 0;
    virtual QCoro::Task<> markAllAsRead() = 0;
    virtual QCoro::Task<> countAShowing(QStringList ids) = 0;
};

} // namespace zelmor
