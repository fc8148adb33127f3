#include "core/time/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

namespace zelmor {

Clock::~Clock() = default;

void Clock::DelayAwaitable::await_suspend(std::coroutine_handle<> handle)
{
    clock->resumeAfter(ms, handle);
}

namespace {

Clock *g_override = nullptr;

// The callback that resumes a coroutine waiting in delay(). A clock that finds one among its
// timers (std::function::target) knows a frame waits there, and can run it out when it goes.
struct ResumeFrame
{
    std::coroutine_handle<> frame;
    void operator()() const { frame.resume(); }
};

std::coroutine_handle<> waitingFrame(const std::function<void()> &callback)
{
    const auto *resume = callback.target<ResumeFrame>();
    return resume ? resume->frame : std::coroutine_handle<>();
}

} // namespace

void Clock::resumeAfter(qint64 ms, std::coroutine_handle<> frame)
{
    schedule(ms, nullptr, ResumeFrame { frame });
}

Clock &Clock::instance()
{
    if (g_override)
        return *g_override;
    // Never destroyed: a timer still pending at exit must neither fire nor be torn down after the
    // application and the services its callback reaches are gone. What it holds stays reachable.
    static auto *system = new SystemClock;
    return *system;
}

void Clock::setInstance(Clock *clock)
{
    g_override = clock;
}

// --- Ticker ---------------------------------------------------------------------------------

Ticker::Ticker(Clock &clock, qint64 intervalMs, QObject *context, std::function<void()> callback)
    : _state(std::make_shared<State>())
{
    _state->clock = &clock;
    _state->interval = intervalMs;
    _state->context = context;
    _state->hasContext = context != nullptr;
    _state->callback = std::move(callback);
    _state->active = true;
    arm(_state);
}

Ticker::~Ticker()
{
    stop();
}

void Ticker::stop()
{
    if (!_state || !_state->active)
        return;
    _state->active = false;
    if (_state->pending)
        _state->clock->cancel(_state->pending);
    _state->pending = 0;
}

void Ticker::arm(const std::shared_ptr<State> &state)
{
    std::weak_ptr<State> weak = state;
    state->pending = state->clock->schedule(state->interval, state->context, [weak] {
        auto s = weak.lock();
        if (!s || !s->active)
            return;
        s->pending = 0;
        if (s->hasContext && !s->context) {
            s->active = false;
            return;
        }
        arm(s); // re-arm first, so a callback that stops the ticker cancels the next tick
        auto callback = s->callback;
        callback();
    });
}

// --- SystemClock ----------------------------------------------------------------------------

struct SystemClock::Impl
{
    struct Timer
    {
        std::unique_ptr<QTimer> timer;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> callback;
        qint64 dueUs = 0;
    };
    ~Impl();
    void fire(TimerId id);
    [[nodiscard]] qint64 nowUs() const { return elapsed.nsecsElapsed() / 1000; }

    QElapsedTimer elapsed;
    TimerId nextId = 1;
    std::map<TimerId, Timer> timers;
};

SystemClock::Impl::~Impl()
{
    // Same limit, and same reason, as VirtualClock's.
    constexpr int maxResumes = 10'000;
    for (int resumes = 0; resumes < maxResumes; ++resumes) {
        auto waiting = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (waitingFrame(it->second.callback) && (waiting == timers.end() || it->second.dueUs < waiting->second.dueUs))
                waiting = it;
        }
        if (waiting == timers.end())
            break;
        auto node = timers.extract(waiting);
        node.mapped().timer.reset();
        node.mapped().callback();
    }
    if (std::any_of(timers.begin(), timers.end(), [](const auto &entry) { return bool(waitingFrame(entry.second.callback)); }))
        qCritical("SystemClock destroyed while coroutines keep waiting on it");
    // Taken out first: a callback's captures may cancel timers of this clock as they go.
    auto dropped = std::move(timers);
    timers.clear();
}

void SystemClock::Impl::fire(TimerId id)
{
    auto node = timers.extract(id);
    if (node.empty())
        return;
    // The timer goes on leaving here, after the callback (which may destroy the clock): Qt lets a
    // sender be deleted in its own slot, and a stopped single-shot timer reads nothing of itself
    // after timeout().
    const Timer fired = std::move(node.mapped());
    if (fired.hasContext && !fired.context)
        return;
    fired.callback();
}

SystemClock::SystemClock()
    : _impl(std::make_shared<Impl>())
{
    _impl->elapsed.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::nowUtcUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

qint64 SystemClock::monotonicUs() const
{
    return _impl->nowUs();
}

TimerId SystemClock::schedule(qint64 ms, QObject *context, std::function<void()> callback)
{
    const TimerId id = _impl->nextId++;
    const qint64 delay = std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max());
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The timer lives no longer than the Impl, so the raw pointer cannot dangle.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [impl = _impl.get(), id] { impl->fire(id); });
    timer->start(int(delay));
    _impl->timers.emplace(
        id, Impl::Timer { std::move(timer), context, context != nullptr, std::move(callback), _impl->nowUs() + delay * 1000 });
    return id;
}

void SystemClock::cancel(TimerId id)
{
    // Out of the map before the timer and its callback go: their captures may cancel again.
    _impl->timers.extract(id);
}

// --- VirtualClock ---------------------------------------------------------------------------

VirtualClock::VirtualClock(QDateTime start)
    : _wallOrigin(std::move(start))
{ }

VirtualClock::~VirtualClock()
{
    // A coroutine that keeps waiting again after each resume would hold the clock forever; past
    // this many resumes the rest are left (and show up as leaks).
    constexpr int maxResumes = 10'000;
    for (int resumes = 0; resumes < maxResumes; ++resumes) {
        const auto waiting = std::find_if(_timers.begin(), _timers.end(), [](const auto &entry) { return bool(entry.second.frame); });
        if (waiting == _timers.end())
            return;
        auto node = _timers.extract(waiting);
        _monotonicUs = std::max(_monotonicUs, node.key().first);
        node.mapped().frame.resume();
    }
    qCritical("VirtualClock destroyed while coroutines keep waiting on it");
}

QDateTime VirtualClock::now() const
{
    return _wallOrigin.addMSecs((_monotonicUs + _wallOffsetUs) / 1000).toLocalTime();
}

qint64 VirtualClock::nowUtcUs() const
{
    return _wallOrigin.toMSecsSinceEpoch() * 1000 + _monotonicUs + _wallOffsetUs;
}

TimerId VirtualClock::schedule(qint64 ms, QObject *context, std::function<void()> callback)
{
    return add(ms, Timer { 0, context, context != nullptr, std::move(callback), {} });
}

void VirtualClock::resumeAfter(qint64 ms, std::coroutine_handle<> frame)
{
    add(ms, Timer { 0, nullptr, false, [frame] { frame.resume(); }, frame });
}

TimerId VirtualClock::add(qint64 ms, Timer timer)
{
    const TimerId id = _nextId++;
    const qint64 due = _monotonicUs + std::max<qint64>(ms, 0) * 1000;
    timer.id = id;
    _timers.emplace(std::make_pair(due, id), std::move(timer));
    return id;
}

void VirtualClock::cancel(TimerId id)
{
    for (auto it = _timers.begin(); it != _timers.end(); ++it) {
        if (it->second.id == id) {
            _timers.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(qint64 ms)
{
    advanceUs(ms * 1000);
}

void VirtualClock::advanceUs(qint64 us)
{
    const qint64 target = _monotonicUs + us;
    while (!_timers.empty() && _timers.begin()->first.first <= target) {
        auto node = _timers.extract(_timers.begin());
        _monotonicUs = std::max(_monotonicUs, node.key().first);
        Timer &timer = node.mapped();
        if (timer.hasContext && !timer.context)
            continue;
        timer.callback();
    }
    _monotonicUs = target;
}

void VirtualClock::setWallTime(const QDateTime &wall)
{
    _wallOffsetUs = _wallOrigin.msecsTo(wall) * 1000 - _monotonicUs;
}

} // namespace zelmor
