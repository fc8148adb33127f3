/*
 * Keeps one-shot callbacks under increasing ids, either on QTimer objects driven by the event loop
 * or in a map sorted by due time that the caller steps through. Both take an entry out of their
 * table before its callback runs, so a callback can cancel its own id or schedule again. Neither
 * table is locked.
 */
#include "socketio/timers.h"

#include <QHash>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace zelmor::socketio {

TimerSource::~TimerSource() = default;

namespace {

class QtTimers final : public TimerSource
{
public:
    TimerId schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        const TimerId id = _nextId++;
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        QPointer<QObject> guard = context;
        // A null guard alone cannot tell a context that has died from one that was never given;
        // only the first may silence the callback.
        const bool hasContext = context != nullptr;
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, id, guard, hasContext, callback = std::move(callback)] {
            _timers.remove(id);
            // Deferred, because the lambda now running is held by this timer's own connection.
            timer->deleteLater();
            if (hasContext && !guard)
                return;
            callback();
        });
        _timers.insert(id, timer);
        // QTimer takes an int here: -5 becomes 0, and 3000000000 becomes 2147483647.
        timer->start(int(std::clamp<qint64>(delay.count(), 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(TimerId id) override
    {
        if (QPointer<QTimer> timer = _timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    TimerId _nextId = 1;
    QHash<TimerId, QPointer<QTimer>> _timers;
};

} // namespace

TimerSource &TimerSource::system()
{
    // Never destroyed: timers may still be cancelled from static destructors.
    static auto *const timers = new QtTimers;
    return *timers;
}

TimerId ManualTimers::schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback)
{
    const TimerId id = _nextId++;
    _timers.emplace(std::make_pair(_now + std::max(delay, std::chrono::milliseconds(0)), id),
        Timer { context, context != nullptr, std::move(callback) });
    return id;
}

void ManualTimers::cancel(TimerId id)
{
    for (auto it = _timers.begin(); it != _timers.end(); ++it) {
        if (it->first.second == id) {
            _timers.erase(it);
            return;
        }
    }
}

void ManualTimers::advance(std::chrono::milliseconds by)
{
    const auto target = _now + by;
    // The first entry is looked up afresh each round. In advance(100) from 0, a callback due at 30
    // that schedules 50 more lands at 80 and still fires; 80 more lands at 110 and waits.
    while (!_timers.empty() && _timers.begin()->first.first <= target) {
        auto node = _timers.extract(_timers.begin());
        _now = std::max(_now, node.key().first);
        Timer &timer = node.mapped();
        if (timer.hasContext && !timer.context)
            continue;
        timer.callback();
    }
    _now = target;
}

std::optional<std::chrono::milliseconds> ManualTimers::nextDue() const
{
    if (_timers.empty())
        return std::nullopt;
    return _timers.begin()->first.first;
}

} // namespace zelmor::socketio
