#pragma once

#include "core/helper/errors/errors.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// QCoro 0.8 moves from an lvalue given to co_return (its return_value std::moves a forwarding
// reference): co_return a copy of a member or global that must keep its value.
//
// GCC 12 destroys some temporaries of a statement that contains co_await twice: a lambda
// (a capturing one, or one invoked in place) and a brace-initialised aggregate made in that
// statement. Bind such values to a named local first, then co_await:
//     std::function<QCoro::Task<>()> work = std::bind_front(&Store::readSecret, this, key);
//     auto op = enqueue(key, std::move(work));
//     co_await op;
// Never a capturing lambda coroutine: it keeps its captures in the lambda object, which may be
// gone before the coroutine ends. Inside a coroutine, make callables with std::bind_front or a
// function outside it: clang-tidy 16 takes the reference parameters of any lambda (its copy
// constructor's too) or function type written in a coroutine for the coroutine's own.

namespace zelmor {

// --- Guarded zone ----------------------------------------------------------------------------
// Where errors go that nothing else caught: detached work, slots, state-holder handlers.
// Start-up installs the real handler (trace, console, fatal report); the default prints.
class GuardedZone
{
public:
    using Handler = std::function<void(std::exception_ptr error, const QStringList &stack, const QString &origin)>;
    static void setHandler(Handler handler);
    // Hands an error to the zone's handler. Never throws.
    static void report(std::exception_ptr error, const QString &origin = {});
    // Runs `work` and reports anything it throws. For slots and callbacks.
    static void run(const std::function<void()> &work, const QString &origin = {});
    // The current call stack, one frame a line (best effort).
    static QStringList captureStack();
};

// --- Shared result ---------------------------------------------------------------------------
// The result of one piece of work that any number of coroutines may await, and callbacks may
// attach to, before or after it finished. The work runs once.
template <typename T> class Shared
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State
    {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> onDone;

        void finish()
        {
            done = true;
            auto callbacks = std::move(onDone);
            onDone.clear();
            for (auto &callback : callbacks)
                callback();
        }
    };

public:
    // Starts awaiting `task` (QCoro tasks run eagerly; this only collects the result).
    static Shared start(QCoro::Task<T> task)
    {
        Shared shared;
        collect(shared._state, std::move(task));
        return shared;
    }
    static Shared ready(Stored value)
    {
        Shared shared;
        shared._state->value = std::move(value);
        shared._state->done = true;
        return shared;
    }

    [[nodiscard]] bool isDone() const { return _state->done; }
    [[nodiscard]] bool hasError() const { return _state->done && _state->error; }

    // Calls `callback` once the work is done (at once when it already is).
    void whenDone(std::function<void()> callback) const
    {
        if (_state->done)
            callback();
        else
            _state->onDone.push_back(std::move(callback));
    }

    // Precondition: isDone(). Returns the value or rethrows the work's error.
    T result() const
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>)
            return *_state->value;
    }

    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            state->onDone.push_back([handle] { handle.resume(); });
        }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter { _state }; }

private:
    Shared()
        : _state(std::make_shared<State>())
    { }

    static QCoro::Task<> collect(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

    std::shared_ptr<State> _state;
};

// --- Time limit ------------------------------------------------------------------------------
namespace detail {
struct TimeoutRace
{
    bool settled = false;
    bool timedOut = false;
    TimerId timer = 0;
};

// Resumes the awaiting coroutine when `work` is done or the limit passed, whichever is first.
template <typename T> struct TimeoutRaceAwaiter
{
    Shared<T> work;
    qint64 limitMs;
    Clock *clock;
    std::shared_ptr<TimeoutRace> race;
    bool await_ready() const noexcept { return work.isDone(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto r = race;
        Clock *c = clock;
        r->timer = c->schedule(limitMs, nullptr, [r, handle] {
            if (r->settled)
                return;
            r->settled = true;
            r->timedOut = true;
            handle.resume();
        });
        work.whenDone([r, c, handle] {
            if (r->settled)
                return;
            r->settled = true;
            c->cancel(r->timer);
            handle.resume();
        });
    }
    void await_resume() const noexcept { }
};
} // namespace detail

// Waits for `work` at most `limitMs`; past the limit throws TimeoutException. The work is not
// cancelled: it keeps running and others may still await it. The clock must outlive the wait.
template <typename T>
QCoro::Task<T> withTimeout(Shared<T> work, qint64 limitMs, std::reference_wrapper<Clock> clock = Clock::instance(), QString what = {})
{
    auto race = std::make_shared<detail::TimeoutRace>();
    // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
    detail::TimeoutRaceAwaiter<T> awaiter { work, limitMs, &clock.get(), race };
    co_await awaiter;
    if (race->timedOut)
        throw TimeoutException(limitMs, what);
    if constexpr (std::is_void_v<T>)
        work.result();
    else
        co_return work.result();
}

template <typename T> QCoro::Task<T> withTimeout(QCoro::Task<T> task, qint64 limitMs, Clock &clock = Clock::instance(), QString what = {})
{
    return withTimeout(Shared<T>::start(std::move(task)), limitMs, clock, std::move(what));
}

// --- Single flight ---------------------------------------------------------------------------
// While one run is pending, later callers share its result instead of starting another.
template <typename T> class SingleFlight
{
public:
    Shared<T> run(const std::function<QCoro::Task<T>()> &startWork)
    {
        if (_pending && !_pending->isDone())
            return *_pending;
        _pending.reset();
        auto shared = Shared<T>::start(startWork());
        if (!shared.isDone())
            _pending = shared;
        return shared;
    }
    [[nodiscard]] bool isRunning() const { return _pending && !_pending->isDone(); }

private:
    std::optional<Shared<T>> _pending;
};

// Single flight per key: one pending run for each key at a time.
template <typename Key, typename T> class SingleFlightMap
{
public:
    Shared<T> run(const Key &key, const std::function<QCoro::Task<T>()> &startWork)
    {
        auto it = _pending.find(key);
        if (it != _pending.end() && !it->second.isDone())
            return it->second;
        auto shared = Shared<T>::start(startWork());
        if (!shared.isDone()) {
            _pending.insert_or_assign(key, shared);
            std::weak_ptr<bool> alive = _alive;
            shared.whenDone([this, alive, key] {
                if (alive.lock())
                    _pending.erase(key);
            });
        }
        return shared;
    }
    [[nodiscard]] bool isRunning(const Key &key) const
    {
        auto it = _pending.find(key);
        return it != _pending.end() && !it->second.isDone();
    }

private:
    std::map<Key, Shared<T>> _pending;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// --- Finished task ---------------------------------------------------------------------------
// A task that is already done: what a function returning a task hands back on a path with
// nothing to wait for.
QCoro::Task<> finishedTask();

// --- Detached start --------------------------------------------------------------------------
namespace detail {
template <typename T> QCoro::Task<> runDetached(QCoro::Task<T> task, QString origin)
{
    try {
        co_await std::move(task);
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
}

template <typename T> QCoro::Task<> runIgnoringErrors(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) { }
}
} // namespace detail

// Starts work nobody awaits; anything it throws goes to the guarded zone's handler.
template <typename T> void startDetached(QCoro::Task<T> task, const QString &origin = {})
{
    detail::runDetached(std::move(task), origin);
}

// Starts work nobody awaits and whose failure changes nothing for the caller (an error report,
// an audit record): what it throws is dropped.
template <typename T> void startDetachedIgnoringErrors(QCoro::Task<T> task)
{
    detail::runIgnoringErrors(std::move(task));
}

// --- Lifetime guard --------------------------------------------------------------------------
// For owners that are not QObjects (QObjects use QPointer): take guard() before co_await and
// test it after; it turns false once the owner is gone.
class Lifetime
{
public:
    class Guard
    {
    public:
        explicit operator bool() const { return !_token.expired(); }

    private:
        friend class Lifetime;
        explicit Guard(std::weak_ptr<int> token)
            : _token(std::move(token))
        { }
        std::weak_ptr<int> _token;
    };

    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    [[nodiscard]] Guard guard() const { return Guard(_token); }
    // Ends every guard handed out so far (a session ended, a newer request superseded).
    void invalidate() { _token = std::make_shared<int>(0); }

private:
    std::shared_ptr<int> _token = std::make_shared<int>(0);
};

} // namespace zelmor
