/*
 * Drives a self-rearming one-shot timer: a cycle asks the gate, awaits the task and only then
 * schedules its successor, so the pause counts from the end of the run. All parts share one State,
 * which a running cycle keeps alive even after its SteadyPoll is destroyed.
 */
#include "core/network/steady_poll.h"

#include "core/async/async.h"

namespace zelmor {

struct SteadyPoll::State
{
    Clock *clock = nullptr;
    qint64 pauseMs = 0;
    SteadyPoll::Task task;
    SteadyPoll::Gate gate;
    bool runAtStart = false;
    TimerId timer = 0;
    bool running = false;
    bool busy = false;
};

namespace {

void schedule(const std::shared_ptr<SteadyPoll::State> &state);

QCoro::Task<> cycle(std::shared_ptr<SteadyPoll::State> state)
{
    // A stop and restart during a slow task can bring a second cycle here; it leaves, and the
    // first one schedules the next run when it ends.
    if (!state->running || state->busy)
        co_return;
    state->busy = true;
    bool open = true;
    if (state->gate) {
        try {
            open = state->gate();
        } catch (...) {
            // A gate that throws counts as closed: the task is skipped, but the next cycle is
            // still planned.
            open = false;
        }
    }
    if (open) {
        try {
            co_await state->task();
        } catch (...) {
            // One failed cycle; the next one runs as planned.
        }
    }
    state->busy = false;
    schedule(state);
}

void schedule(const std::shared_ptr<SteadyPoll::State> &state)
{
    if (!state->running)
        return;
    // A restart may have armed a timer while the old cycle was finishing; cancelling it keeps a
    // single timer pending.
    if (state->timer)
        state->clock->cancel(state->timer);
    // Weak, so a waiting timer does not keep the state alive.
    std::weak_ptr<SteadyPoll::State> weak = state;
    state->timer = state->clock->schedule(state->pauseMs, nullptr, [weak] {
        if (auto alive = weak.lock()) {
            alive->timer = 0;
            startDetached(cycle(alive), QStringLiteral("steady_poll"));
        }
    });
}

} // namespace

SteadyPoll::SteadyPoll(qint64 pauseMs, Task task, Gate gate, bool runAtStart, Clock &clock)
    : _state(std::make_shared<State>())
{
    _state->clock = &clock;
    _state->pauseMs = pauseMs;
    _state->task = std::move(task);
    _state->gate = std::move(gate);
    _state->runAtStart = runAtStart;
}

SteadyPoll::~SteadyPoll()
{
    stop();
}

void SteadyPoll::start()
{
    if (_state->running)
        return;
    _state->running = true;
    if (_state->runAtStart)
        startDetached(cycle(_state), QStringLiteral("steady_poll"));
    else
        schedule(_state);
}

void SteadyPoll::stop()
{
    _state->running = false;
    if (_state->timer) {
        _state->clock->cancel(_state->timer);
        _state->timer = 0;
    }
}

bool SteadyPoll::isRunning() const
{
    return _state->running;
}

bool SteadyPoll::isBusy() const
{
    return _state->busy;
}

} // namespace zelmor
