#include "core/async/signal_wait.h"

#include <QTimer>

namespace zelmor {

SignalRace::SignalRace(std::coroutine_handle<> waiter)
    : _waiter(waiter)
{ }

SignalRace::~SignalRace()
{
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
    for (const auto &timer : std::as_const(_limits)) {
        if (timer)
            timer->deleteLater();
    }
    for (const auto &object : std::as_const(_owned))
        delete object.data();
}

void SignalRace::finish(const QString &why)
{
    if (_done)
        return;
    _done = true;
    _reason = why;
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _connections.clear();
    // A limit may be the caller: it goes once control is back in the event loop.
    for (const auto &timer : std::as_const(_limits)) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    _limits.clear();
    // Its connections are gone, so deleting it tells nobody.
    for (const auto &object : std::as_const(_owned))
        delete object.data();
    _owned.clear();
    // The coroutine may let go of this race as it resumes.
    const auto keep = shared_from_this();
    std::exchange(_waiter, {}).resume();
}

void SignalRace::hold(QMetaObject::Connection connection)
{
    if (_done)
        QObject::disconnect(connection);
    else
        _connections << connection;
}

void SignalRace::own(QObject *object)
{
    if (_done)
        delete object;
    else
        _owned << object;
}

void SignalRace::limit(qint64 ms, std::function<void()> onLimit)
{
    if (_done)
        return;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(onLimit));
    _limits << timer;
    timer->start(int(ms));
}

SignalWait::SignalWait(bool ready, Arm arm)
    : _ready(ready)
    , _arm(std::move(arm))
{ }

void SignalWait::await_suspend(std::coroutine_handle<> handle)
{
    _race = std::make_shared<SignalRace>(handle);
    _arm(_race);
}

} // namespace zelmor
