#pragma once

#include <QDateTime>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>

namespace zelmor {

using TimerId = quint64;

// The one source of time and timers for logic that tests must drive. Production uses
// SystemClock (Qt timers); tests install a VirtualClock and advance it by hand, so a 90 s
// limit runs in microseconds.
class Clock
{
public:
    virtual ~Clock();

    // Wall-clock time (local zone); use nowUtc() for stored and sent times.
    [[nodiscard]] virtual QDateTime now() const = 0;
    [[nodiscard]] QDateTime nowUtc() const { return now().toUTC(); }
    // Wall-clock time in microseconds since the Unix epoch, for times sent or compared finer than
    // a millisecond. A clock without finer time answers whole milliseconds.
    [[nodiscard]] virtual qint64 nowUtcUs() const { return nowUtc().toMSecsSinceEpoch() * 1000; }
    // Monotonic time in microseconds since an arbitrary origin; never goes back.
    [[nodiscard]] virtual qint64 monotonicUs() const = 0;
    [[nodiscard]] qint64 monotonicMs() const { return monotonicUs() / 1000; }

    // Calls `callback` once after `ms`, unless cancelled or `context` is destroyed first.
    virtual TimerId schedule(qint64 ms, QObject *context, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;

    // co_await clock.delay(ms): resumes the awaiting coroutine after `ms`.
    struct DelayAwaitable
    {
        Clock *clock;
        qint64 ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept { }
    };
    [[nodiscard]] DelayAwaitable delay(qint64 ms) { return DelayAwaitable { this, ms }; }

    // The clock that services use unless one is passed to them.
    static Clock &instance();
    // Replaces the process clock (tests); nullptr restores the system clock.
    static void setInstance(Clock *clock);

protected:
    // Resumes `frame`, a coroutine waiting in delay(), after `ms`.
    virtual void resumeAfter(qint64 ms, std::coroutine_handle<> frame);
};

// Repeats `callback` every `intervalMs` until destroyed or stop() is called.
class Ticker
{
public:
    Ticker(Clock &clock, qint64 intervalMs, QObject *context, std::function<void()> callback);
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

    void stop();
    [[nodiscard]] bool isActive() const { return _state && _state->active; }

private:
    struct State
    {
        Clock *clock = nullptr;
        qint64 interval = 0;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> callback;
        TimerId pending = 0;
        bool active = false;
    };
    static void arm(const std::shared_ptr<State> &state);
    std::shared_ptr<State> _state;
};

// Real time. Owns its Qt timers: each goes when it fires or is cancelled. A clock that goes
// resumes the coroutines still waiting in delay() first (their owner checks stop them) and drops
// the other pending timers unfired. The process-wide one from instance() is never destroyed.
class SystemClock final : public Clock
{
public:
    SystemClock();
    QDateTime now() const override;
    qint64 nowUtcUs() const override;
    qint64 monotonicUs() const override;
    TimerId schedule(qint64 ms, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::shared_ptr<Impl> _impl;
};

// Time that moves only when a test moves it. Timers due at the same instant fire in the order
// they were scheduled; a timer scheduled by a firing callback for "now" fires in the same advance.
// When the clock goes, coroutines still waiting in delay() are resumed at their due times, as a
// system timer would fire after its owner went (their owner checks stop them); otherwise their
// frames would never be freed. Plain timers are dropped unfired.
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    ~VirtualClock() override;

    QDateTime now() const override;
    qint64 nowUtcUs() const override;
    qint64 monotonicUs() const override { return _monotonicUs; }
    TimerId schedule(qint64 ms, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves time forward, firing every timer that falls due on the way, in time order.
    void advance(qint64 ms);
    void advanceUs(qint64 us);
    // Moves the wall clock alone (the user changed the system time); monotonic time stays.
    void setWallTime(const QDateTime &wall);
    [[nodiscard]] int pendingTimers() const { return int(_timers.size()); }

protected:
    void resumeAfter(qint64 ms, std::coroutine_handle<> frame) override;

private:
    struct Timer
    {
        TimerId id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> callback;
        std::coroutine_handle<> frame; // set when the callback resumes a coroutine in delay()
    };
    TimerId add(qint64 ms, Timer timer);
    QDateTime _wallOrigin;
    qint64 _wallOffsetUs = 0;
    qint64 _monotonicUs = 0;
    TimerId _nextId = 1;
    std::multimap<std::pair<qint64, TimerId>, Timer> _timers;
};

// Installs a clock as the process clock for the lifetime of this object (tests).
class ScopedClock
{
public:
    explicit ScopedClock(Clock &clock) { Clock::setInstance(&clock); }
    ~ScopedClock() { Clock::setInstance(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

} // namespace zelmor
