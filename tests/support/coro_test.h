#pragma once

#include "core/async/async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace zelmor::testing {

// Starts `task` and returns its shared result, for tests that advance virtual time and then
// look at whether and how it finished.
template <typename T> Shared<T> begin(QCoro::Task<T> task)
{
    return Shared<T>::start(std::move(task));
}

// Runs the Qt event loop until `work` is done or `timeoutMs` of real time passed; returns the
// result (rethrowing the work's error). For tests on real sockets and timers.
template <typename T> T runUntilDone(Shared<T> work, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!work.isDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!work.isDone())
        throw TimeoutException(timeoutMs, QStringLiteral("test wait"));
    return work.result();
}

template <typename T> T runUntilDone(QCoro::Task<T> task, int timeoutMs = 10000)
{
    return runUntilDone(Shared<T>::start(std::move(task)), timeoutMs);
}

// Processes pending Qt events until `done` is true or `timeoutMs` passed. Returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// Waits until no coroutine awaits a database job or a request: what a test leaves waiting when
// the services go is never resumed, and its chain of callers is reported as leaked.
bool waitForNothingUnderWay(int timeoutMs = 40000);

} // namespace zelmor::testing
