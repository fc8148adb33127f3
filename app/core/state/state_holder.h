#pragma once

#include "core/async/async.h"
#include "core/helper/errors/errors.h"

#include <QObject>
#include <QPointer>

#include <concepts>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelmor {

// Non-template part of every state holder, so QML and Qt connections can see it.
class StateHolderBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] bool isClosed() const { return _closed; }
    // Stops handling events (owners that hold a holder by its base, such as routes, close it).
    virtual void close() = 0;

Q_SIGNALS:
    // A new state was emitted; read it with state().
    void stateChanged();
    void closed();

protected:
    bool _closed = false;
};

// Event -> state machine: events queue and are handled one at a time, in order; a handler may
// await; each emitted state becomes the current state and is announced by stateChanged().
// A state equal to the current one is not emitted again.
template <typename State, typename Event> class StateHolder : public StateHolderBase
{
public:
    explicit StateHolder(State initial, QObject *parent = nullptr)
        : StateHolderBase(parent)
        , _state(std::move(initial))
    { }

    [[nodiscard]] const State &state() const { return _state; }

    // Queues an event. Events added after close() are dropped.
    void add(Event event)
    {
        if (_closed)
            return;
        _queue.push_back(std::move(event));
        if (!_draining)
            startDetached(drain(), QString::fromLatin1(metaObject()->className()));
    }

    // Calls `listener` with every state emitted from now on, while `context` lives.
    QMetaObject::Connection listen(QObject *context, std::function<void(const State &)> listener)
    {
        return connect(this, &StateHolderBase::stateChanged, context, [this, listener = std::move(listener)] { listener(_state); });
    }

    // Stops handling events; the event being handled may finish but emits nothing more.
    void close() override
    {
        if (_closed)
            return;
        _closed = true;
        _queue.clear();
        Q_EMIT closed();
    }

    [[nodiscard]] bool isIdle() const { return !_draining && _queue.empty(); }

    // Awaits the first state emitted from now on that `accept` takes (the current state does not
    // count: callers add the event that leads there first). Throws StateError when the holder
    // closes or is destroyed before such a state comes.
    template <std::predicate<const State &> Accept> QCoro::Task<State> nextStateWhere(Accept accept)
    {
        if (_closed)
            throw StateError(QStringLiteral("%1 is closed").arg(QString::fromLatin1(metaObject()->className())));
        auto wait = std::make_shared<NextStateWait>();
        const auto finish = [wait] {
            for (const auto &connection : wait->connections)
                QObject::disconnect(connection);
            if (auto handle = std::exchange(wait->handle, {}))
                handle.resume();
        };
        wait->connections.push_back(connect(this, &StateHolderBase::stateChanged, this, [this, wait, finish, accept] {
            if (wait->found || !accept(_state))
                return;
            wait->found = _state;
            finish();
        }));
        wait->connections.push_back(connect(this, &StateHolderBase::closed, this, finish));
        wait->connections.push_back(connect(this, &QObject::destroyed, finish));
        // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
        NextStateAwaiter awaiter { wait };
        co_await awaiter;
        if (!wait->found)
            throw StateError(QStringLiteral("the state holder ended before the awaited state"));
        co_return std::move(*wait->found);
    }

protected:
    virtual QCoro::Task<> onEvent(Event event) = 0;

    void emitState(State next)
    {
        if (_closed)
            return;
        if constexpr (std::equality_comparable<State>) {
            if (_emittedOnce && next == _state)
                return;
        }
        _state = std::move(next);
        _emittedOnce = true;
        Q_EMIT stateChanged();
    }

private:
    struct NextStateWait
    {
        std::optional<State> found;
        std::coroutine_handle<> handle;
        std::vector<QMetaObject::Connection> connections;
    };
    struct NextStateAwaiter
    {
        std::shared_ptr<NextStateWait> wait;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { wait->handle = handle; }
        void await_resume() const noexcept { }
    };

    QCoro::Task<> drain()
    {
        QPointer<QObject> self(this);
        _draining = true;
        while (self && !_closed && !_queue.empty()) {
            Event event = std::move(_queue.front());
            _queue.pop_front();
            try {
                co_await onEvent(std::move(event));
            } catch (...) {
                GuardedZone::report(std::current_exception(), self ? QString::fromLatin1(self->metaObject()->className()) : QString());
            }
        }
        if (self)
            _draining = false;
    }

    State _state;
    bool _emittedOnce = false;
    bool _draining = false;
    std::deque<Event> _queue;
};

} // namespace zelmor
