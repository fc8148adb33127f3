#pragma once

#include "core/time/clock.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace zelmor {

// Runs a task again and again with a fixed pause from the end of one run to the start of the
// next: runs never overlap, and a slow task stretches the period. Failures of the task or the
// gate cost one cycle, never the poll.
class SteadyPoll
{
public:
    using Task = std::function<QCoro::Task<>()>;
    using Gate = std::function<bool()>;

    SteadyPoll(qint64 pauseMs, Task task, Gate gate = {}, bool runAtStart = false, Clock &clock = Clock::instance());
    ~SteadyPoll();
    SteadyPoll(const SteadyPoll &) = delete;
    SteadyPoll &operator=(const SteadyPoll &) = delete;

    void start();
    // A cycle in flight finishes; nothing is scheduled after it.
    void stop();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] bool isBusy() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace zelmor
