#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>

class QTimer;

namespace zelmor {

// One wait on a Qt object's own signals under time limits: what may end it (watched signals, the
// object's destruction, limits) is armed when the awaiting coroutine suspends. The first finish()
// ends the wait, drops every connection and limit, and resumes the coroutine inside that call
// with the reason given (empty: the wait ended well); later calls do nothing. For Qt objects that
// say through their signals when their work ends (a media player, a speech engine); logic that
// tests drive on virtual time waits on the Clock instead.
class SignalRace : public std::enable_shared_from_this<SignalRace>
{
public:
    explicit SignalRace(std::coroutine_handle<> waiter);
    ~SignalRace();
    SignalRace(const SignalRace &) = delete;
    SignalRace &operator=(const SignalRace &) = delete;

    void finish(const QString &why);
    // Dropped when the wait ends.
    void hold(QMetaObject::Connection connection);
    // Deleted when the wait ends (a helper object made only for this wait).
    void own(QObject *object);
    // Calls `onLimit` after `ms` unless the wait ended before; it may finish the wait or not.
    void limit(qint64 ms, std::function<void()> onLimit);

    [[nodiscard]] bool done() const { return _done; }
    [[nodiscard]] QString reason() const { return _reason; }

private:
    std::coroutine_handle<> _waiter;
    bool _done = false;
    QString _reason;
    QList<QMetaObject::Connection> _connections;
    QList<QPointer<QTimer>> _limits;
    QList<QPointer<QObject>> _owned;
};

// Awaits one SignalRace. `ready` ends the wait before it starts (with no reason); otherwise `arm`
// connects what may finish the race. co_await gives the reason, empty when the wait ended well.
// Bind it to a named local before co_await (see async.h on GCC 12).
class SignalWait
{
public:
    using Arm = std::function<void(const std::shared_ptr<SignalRace> &race)>;

    SignalWait(bool ready, Arm arm);

    bool await_ready() const noexcept { return _ready; }
    void await_suspend(std::coroutine_handle<> handle);
    QString await_resume() const { return _race ? _race->reason() : QString(); }

private:
    bool _ready;
    Arm _arm;
    std::shared_ptr<SignalRace> _race;
};

} // namespace zelmor
