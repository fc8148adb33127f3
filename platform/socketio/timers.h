#pragma once

// Where the socket takes its time limits from (connect limit, heartbeat, acknowledgement limits,
// the close handshake's grace). Production uses Qt timers; tests use ManualTimers and move time
// by hand, so a 20 s limit is checked without waiting for it.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace zelmor::socketio {

using TimerId = quint64;

class TimerSource
{
public:
    virtual ~TimerSource();

    // Calls `callback` once after `delay`, from the event loop, unless cancelled or `context` is
    // destroyed first. Ids are never 0.
    virtual TimerId schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) = 0;
    // Unknown or fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Qt timers; lives as long as the process.
    static TimerSource &system();
};

// Time that moves only when a test moves it. Timers due at the same instant fire in the order
// they were scheduled; one scheduled by a firing callback fires in the same advance if it falls due.
class ManualTimers final : public TimerSource
{
public:
    TimerId schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves time forward, firing every timer that falls due on the way, in time order.
    void advance(std::chrono::milliseconds by);
    [[nodiscard]] std::chrono::milliseconds now() const { return _now; }
    // When the earliest pending timer falls due; nothing when none is pending.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextDue() const;
    [[nodiscard]] int pending() const { return int(_timers.size()); }

private:
    struct Timer
    {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> callback;
    };
    std::chrono::milliseconds _now { 0 };
    TimerId _nextId = 1;
    std::map<std::pair<std::chrono::milliseconds, TimerId>, Timer> _timers;
};

} // namespace zelmor::socketio
