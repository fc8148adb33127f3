#pragma once

#include "core/helper/either.h"
#include "core/notices/notice_item_entity.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>

namespace zelmor {

class NoticesRepository;

struct SyncNoticesParams
{
    QString projectId;
};
struct MarkReadParams
{
    QString uniqueId;
};

// Fetch failures are ServerFailures and leave the table alone; errors of the local store while
// storing reach the caller.
class SyncNoticesUseCase
{
public:
    explicit SyncNoticesUseCase(std::shared_ptr<NoticesRepository> repository);
    QCoro::Task<Result<Unit>> execute(SyncNoticesParams params);

private:
    std::shared_ptr<NoticesRepository> _repository;
};

// The local reads and marks answer database errors as CacheFailures.
class GetAllNoticesUseCase
{
public:
    explicit GetAllNoticesUseCase(std::shared_ptr<NoticesRepository> repository);
    QCoro::Task<Result<QList<NoticeItemEntity>>> execute();

private:
    std::shared_ptr<NoticesRepository> _repository;
};

class GetNoticesDueUseCase
{
public:
    explicit GetNoticesDueUseCase(std::shared_ptr<NoticesRepository> repository);
    QCoro::Task<Result<QList<NoticeItemEntity>>> execute();

private:
    std::shared_ptr<NoticesRepository> _repository;
};

class MarkNoticeReadUseCase
{
public:
    explicit MarkNoticeReadUseCase(std::shared_ptr<NoticesRepository> repository);
    QCoro::Task<Result<Unit>> execute(MarkReadParams params);

private:
    std::shared_ptr<NoticesRepository> _repository;
};

class MarkAllNoticesReadUseCase
{
public:
    explicit MarkAllNoticesReadUseCase(std::shared_ptr<NoticesRepository> repository);
    QCoro::Task<Result<Unit>> execute();

private:
    std::shared_ptr<NoticesRepository> _repository;
};

// Errors pass through.
class CountANoticeShowingUseCase
{
public:
    explicit CountANoticeShowingUseCase(std::shared_ptr<NoticesRepository> repository);
    QCoro::Task<> execute(QStringList ids);

private:
    std::shared_ptr<NoticesRepository> _repository;
};

// Registered for completeness of the table; it offers no operation.
class GetNoticesUseCase
{
public:
    explicit GetNoticesUseCase(std::shared_ptr<NoticesRepository> repository)
        : _repository(std::move(repository))
    { }

private:
    std::shared_ptr<NoticesRepository> _repository;
};

} // namespace zelmor
