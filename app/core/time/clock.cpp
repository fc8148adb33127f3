#include "core/time/clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>

namespace zelmor {

Clock::~Clock() = default;

void Clock::DelayAwaitable::await_suspend(std::coroutine_handle<> handle)
{
    clock->resumeAfter(ms, handle);
}

void Clock::resumeAfter(qint64 ms, std::coroutine_handle<> frame)
{
    schedule(ms, nullptr, [frame] { frame.resume(); });
}

namespace {
Clock *g_override = nullptr;
}

Clock &Clock::instance()
{
    if (g_override)
        return *g_override;
    static SystemClock system;
    return system;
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
    QElapsedTimer elapsed;
    TimerId nextId = 1;
    QHash<TimerId, QPointer<QTimer>> timers;
};

SystemClock::SystemClock()
    : _impl(std::make_shared<Impl>())
{
    _impl->elapsed.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::monotonicUs() const
{
    return _impl->elapsed.nsecsElapsed() / 1000;
}

TimerId SystemClock::schedule(qint64 ms, QObject *context, std::function<void()> callback)
{
    const TimerId id = _impl->nextId++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QObject> guard = context;
    const bool hasContext = context != nullptr;
    std::weak_ptr<Impl> impl = _impl;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, id, impl, guard, hasContext, callback = std::move(callback)] {
        if (auto i = impl.lock())
            i->timers.remove(id);
        timer->deleteLater();
        if (hasContext && !guard)
            return;
        callback();
    });
    _impl->timers.insert(id, timer);
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    if (auto timer = _impl->timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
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
