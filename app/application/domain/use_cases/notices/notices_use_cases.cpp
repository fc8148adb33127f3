/*
 * Carries the notice operations from callers to the shared NoticesRepository and turns their
 * outcomes into Results. Sync runs in two steps, a remote fetch and then a store of what was
 * fetched. The local reads and marks catch whatever the repository throws and answer with a
 * failure, while counting a showing has no Result at all. The use cases hold no state besides the
 * repository pointer, which must not be null because each execute() dereferences it.
 */
#include "application/domain/use_cases/notices/notices_use_cases.h"

#include "application/domain/repositories/notices_repository.h"
#include "core/helper/errors/errors.h"

namespace zelmor {

namespace {
Failure cacheFailure()
{
    // Must run inside a catch block: elsewhere current_exception() is null and the text of the
    // error is lost.
    return CacheFailure(errorText(std::current_exception()));
}
} // namespace

SyncNoticesUseCase::SyncNoticesUseCase(std::shared_ptr<NoticesRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<Unit>> SyncNoticesUseCase::execute(SyncNoticesParams params)
{
    const auto fetched = co_await _repository->fetchRemote(params.projectId);
    if (fetched.isLeft())
        co_return Result<Unit>::left(ServerFailure(fetched.leftValue().message));
    co_await _repository->syncAndStoreNotices(fetched.rightValue());
    co_return Result<Unit>::right(Unit());
}

GetAllNoticesUseCase::GetAllNoticesUseCase(std::shared_ptr<NoticesRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<QList<NoticeItemEntity>>> GetAllNoticesUseCase::execute()
{
    try {
        // The await has to sit inside the try: the repository's exception is rethrown at co_await,
        // so handing its task back unawaited would bypass the handler.
        co_return Result<QList<NoticeItemEntity>>::right(co_await _repository->getAllNotices());
    } catch (...) {
        co_return Result<QList<NoticeItemEntity>>::left(cacheFailure());
    }
}

GetNoticesDueUseCase::GetNoticesDueUseCase(std::shared_ptr<NoticesRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<QList<NoticeItemEntity>>> GetNoticesDueUseCase::execute()
{
    try {
        co_return Result<QList<NoticeItemEntity>>::right(co_await _repository->getNoticesDueNow());
    } catch (...) {
        co_return Result<QList<NoticeItemEntity>>::left(cacheFailure());
    }
}

MarkNoticeReadUseCase::MarkNoticeReadUseCase(std::shared_ptr<NoticesRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<Unit>> MarkNoticeReadUseCase::execute(MarkReadParams params)
{
    try {
        co_await _repository->markAsRead(params.uniqueId);
        // Reached only once the mark has finished without throwing, so a right value means the
        // repository completed it.
        co_return Result<Unit>::right(Unit());
    } catch (...) {
        co_return Result<Unit>::left(cacheFailure());
    }
}

MarkAllNoticesReadUseCase::MarkAllNoticesReadUseCase(std::shared_ptr<NoticesRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<Result<Unit>> MarkAllNoticesReadUseCase::execute()
{
    try {
        co_await _repository->markAllAsRead();
        co_return Result<Unit>::right(Unit());
    } catch (...) {
        co_return Result<Unit>::left(cacheFailure());
    }
}

CountANoticeShowingUseCase::CountANoticeShowingUseCase(std::shared_ptr<NoticesRepository> repository)
    : _repository(std::move(repository))
{ }

QCoro::Task<> CountANoticeShowingUseCase::execute(QStringList ids)
{
    // The list is this coroutine's own copy, so it can be moved on.
    co_await _repository->countAShowing(std::move(ids));
}

} // namespace zelmor
