/*
 * Declares a notices repository over two shared sources, one local and one remote. Fetching and
 * storing are separate calls, so the caller decides whether a fetched list reaches the local
 * source.
 */
#pragma once

#include "application/domain/repositories/notices_repository.h"

#include <memory>

namespace zelmor {

// Forward declarations are enough because the header holds both sources only through shared_ptr.
class NoticesLocalDataSource;
class NoticesRemoteDataSource;

class NoticesRepositoryImpl final : public NoticesRepository
{
public:
    NoticesRepositoryImpl(std::shared_ptr<NoticesLocalDataSource> local, std::shared_ptr<NoticesRemoteDataSource> remote);

    QCoro::Task<Either<ApiErrorModel, QList<NoticeItemEntity>>> fetchRemote(QString projectId) override;
    QCoro::Task<> syncAndStoreNotices(QList<NoticeItemEntity> entities) override;
    QCoro::Task<QList<NoticeItemEntity>> getAllNotices() override;
    QCoro::Task<QList<NoticeItemEntity>> getNoticesDueNow() override;
    QCoro::Task<> markAsRead(QString uniqueId) override;
    QCoro::Task<> markAllAsRead() override;
    QCoro::Task<> countAShowing(QStringList ids) override;

private:
    // Must not be null, nor may _remote: the methods dereference them directly.
    std::shared_ptr<NoticesLocalDataSource> _local;
    std::shared_ptr<NoticesRemoteDataSource> _remote;
};

} // namespace zelmor
