#pragma once

#include "core/time/clock.h"
#include "socketio/timers.h"

namespace zelmor {

// Lets the socket.io client take its connect limit, heartbeat and acknowledgement limits from
// a Clock, so that tests move a socket's time with the same virtual clock as the service above it.
class ClockTimerSource final : public socketio::TimerSource
{
public:
    explicit ClockTimerSource(Clock &clock = Clock::instance())
        : _clock(clock)
    { }

    socketio::TimerId schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        return _clock.schedule(delay.count(), context, std::move(callback));
    }
    void cancel(socketio::TimerId id) override { _clock.cancel(id); }

private:
    Clock &_clock;
};

} // namespace zelmor
