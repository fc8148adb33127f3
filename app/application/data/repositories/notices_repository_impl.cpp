/*
 * Moves notices between two sources: fetchRemote alone reads the remote one, and the other methods
 * work on the local one. Fetching stores nothing, so a caller that wants a server list kept passes
 * it on to syncAndStoreNotices, and getAllNotices and getNoticesDueNow then answer from the local
 * source. Read marks and showing counts go to the local source only.
 */
#include "application/data/repositories/notices_repository_impl.h"

#include "application/data/data_sources/notices/notices_local_data_source.h"
#include "application/data/data_sources/notices/notices_remote_data_source.h"

namespace zelmor {

NoticesRepositoryImpl::NoticesRepositoryImpl(std::shared_ptr<NoticesLocalDataSource> local, std::shared_ptr<NoticesRemoteDataSource> remote)
    : _local(std::move(local))
    , _remote(std::move(remote))
{ }

QCoro::Task<Either<ApiErrorModel, QList<NoticeItemEntity>>> NoticesRepositoryImpl::fetchRemote(QString projectId)
{
    // Either side of the answer goes back as it came; a failure leaves the local source untouched.
    co_return co_await _remote->getNotices(projectId);
}

QCoro::Task<> NoticesRepositoryImpl::syncAndStoreNotices(QList<NoticeItemEntity> entities)
{
    co_await _local->syncNotices(std::move(entities));
}

QCoro::Task<QList<NoticeItemEntity>> NoticesRepositoryImpl::getAllNotices()
{
    co_return co_await _local->getAllNotices();
}

QCoro::Task<QList<NoticeItemEntity>> NoticesRepositoryImpl::getNoticesDueNow()
{
    co_return co_await _local->getDue();
}

QCoro::Task<> NoticesRepositoryImpl::markAsRead(QString uniqueId)
{
    co_await _local->markAsRead(std::move(uniqueId));
}

QCoro::Task<> NoticesRepositoryImpl::markAllAsRead()
{
    co_await _local->markAllAsRead();
}

QCoro::Task<> NoticesRepositoryImpl::countAShowing(QStringList ids)
{
    co_await _local->countAShowing(std::move(ids));
}

} // namespace zelmor
