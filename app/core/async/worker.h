#pragma once

// Work that would hold up the UI thread (decoding pictures, encoding PNGs) runs on the shared
// thread pool; the UI thread awaits its result.
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace zelmor {

// `work` must not touch objects of the UI thread; it is copied to the worker. Name the work and
// the task before awaiting it: GCC 12 destroys a lambda temporary inside a co_await twice. A pool
// of its own bounds how many such works run at once (and the memory they hold).
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work, QThreadPool *pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    co_return co_await future;
}

} // namespace zelmor
