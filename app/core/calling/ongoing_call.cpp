/*
 * Tracks one answered call from began() to ended(), with _callId marking which call is current.
 * The repeating poll and heard() both put new states into _current, and either leads to ended()
 * once a state says the call is over; hangUp() gets there after telling the server. Ids are copied
 * before a network wait and compared with _callId after it, so a late answer does not touch a
 * newer call.
 */
#include "core/calling/ongoing_call.h"

#include "core/calling/active_call_guard.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/customer_call_service.h"
#include "core/calling/one_voice_path.h"
#include "core/helper/errors/errors.h"
#include "core/network/steady_poll.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

namespace {

std::unique_ptr<OngoingCall> &processCall()
{
    // Empty until attach() and again after detach(): instance() throws then, while attached()
    // returns null.
    static std::unique_ptr<OngoingCall> call;
    return call;
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

OngoingCall::OngoingCall(std::shared_ptr<SharedPrefsStorageService> prefs, CallVoiceSession &voice, ActiveCallGuard &guard,
    OneVoicePath &voicePath, AppNotifications &toasts, Clock &clock, QObject *parent)
    : QObject(parent)
    , _prefs(std::move(prefs))
    , _voice(voice)
    , _guard(guard)
    , _voicePath(voicePath)
    , _toasts(toasts)
    , _clock(clock)
{
    // _calls() dereferences the store without a check, so a null one is refused here.
    if (!_prefs)
        throw StateError(QStringLiteral("The ongoing call needs the preferences store."));
}

// Defined here because deleting the unique_ptr members needs the full SteadyPoll and
// CustomerCallService types.
OngoingCall::~OngoingCall() = default;

OngoingCall &OngoingCall::instance()
{
    if (!processCall())
        throw StateError(QStringLiteral("The ongoing call was used before the composition root made it."));
    return *processCall();
}

OngoingCall *OngoingCall::attached()
{
    return processCall().get();
}

void OngoingCall::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    processCall() = std::make_unique<OngoingCall>(std::move(prefs), CallVoiceSession::instance(), ActiveCallGuard::instance(),
        OneVoicePath::instance(), AppNotifications::instance());
}

void OngoingCall::detach()
{
    processCall().reset();
}

bool OngoingCall::isPolling() const
{
    return _pollTimer && _pollTimer->isRunning();
}

CustomerCallService &OngoingCall::_calls()
{
    if (!_callService)
        _callService = std::make_unique<CustomerCallService>(*_prefs);
    return *_callService;
}

void OngoingCall::began(const CallState &call, std::optional<QDateTime> startedAt)
{
    // Compared before _callId is overwritten. A repeated began() for the same call keeps the mute
    // choice and the first start time.
    const bool sameCall = _callId == call.callId;
    _callId = call.callId;
    if (!_startedAt)
        _startedAt = startedAt.value_or(_clock.now());
    _current = call;
    _guard.connected(call.callId);
    if (!sameCall && _muted) {
        _muted = false;
        Q_EMIT mutedChanged();
    }
    // Voice-message playback does not exist in this build, so there is nothing to pause here.
    if (!_pollTimer) {
        // The timer's callback holds a weak pointer, so a run after the tracker is gone finishes
        // at once. One timer is enough, as _poll() reads _callId on each run.
        QPointer<OngoingCall> self(this);
        _pollTimer = std::make_unique<SteadyPoll>(
            pollMs, [self]() -> QCoro::Task<> { return self ? self->_poll() : finishedTask(); }, SteadyPoll::Gate {}, false, _clock);
        _pollTimer->start();
    }
    Q_EMIT currentChanged();
}

QCoro::Task<> OngoingCall::_poll()
{
    if (!_callId)
        co_return;
    QPointer<OngoingCall> self(this);
    const QString asked = *_callId;
    const std::optional<CallState> answer = co_await _calls().state(asked);
    // self is tested before _callId, which belongs to a tracker that may be gone after the wait.
    // Without an answer the last state stays until the next poll.
    if (!self || !answer || _callId != asked)
        co_return;
    _current = answer;
    Q_EMIT currentChanged();
    if (answer->isOver())
        co_await ended(asked);
}

void OngoingCall::heard(const CallState &state)
{
    if (!_callId || state.callId != *_callId)
        return;
    _current = state;
    Q_EMIT currentChanged();
    if (state.isOver())
        startDetached(ended(state.callId), QStringLiteral("OngoingCall.heard"));
}

QCoro::Task<> OngoingCall::ended(QString callId)
{
    // Only an id other than the tracked one is refused. With nothing tracked, the guard, the offer
    // and the voice session are still handled, but currentChanged is not emitted.
    if (_callId && *_callId != callId)
        co_return;
    const bool hadCall = _callId.has_value();
    // Cleared before the signals and the wait, so slots read no call and a poll still awaiting its
    // answer finds its id no longer current.
    _callId.reset();
    _startedAt.reset();
    _pollTimer.reset();
    _current.reset();
    const bool wasMuted = std::exchange(_muted, false);
    if (hadCall)
        Q_EMIT currentChanged();
    if (wasMuted)
        Q_EMIT mutedChanged();
    _guard.ended(callId);
    // However the call ended (the screen, the bar, a poll, a hang-up), the channel it took comes
    // back on offer once: the voice path forgets it as it hands it over.
    _offerTheChannelBack();
    co_await _voice.stop();
}

void OngoingCall::_offerTheChannelBack()
{
    const std::optional<LeftChannel> left = _voicePath.theCallEnded();
    if (!left)
        return;
    AppNotifications::Options options;
    options.dedupeKey = offerKey;
    options.durationMs = offerMs;
    options.actionLabel = rejoinLabel;
    OneVoicePath *path = &_voicePath;
    const QString id = left->id;
    // Captures the path and the id instead of this, so the button does not depend on the tracker
    // still existing.
    options.onAction = [path, id] { path->setOfferChannelBack(id); };
    _toasts.show(OneVoicePath::goBackTo(left->name), options);
}

QCoro::Task<> OngoingCall::hangUp()
{
    if (!_callId)
        co_return;
    QPointer<OngoingCall> self(this);
    // Copied because a poll may end the call and clear _callId during the wait.
    const QString id = *_callId;
    co_await _calls().end(id);
    if (!self)
        co_return;
    co_await ended(id);
}

QCoro::Task<> OngoingCall::endBeforeQuit()
{
    if (!_callId || _quitEndSentFor == _callId)
        co_return;
    // Marked before the wait, so a second quit request meanwhile sends nothing for this call.
    _quitEndSentFor = _callId;
    const QString id = *_callId;
    co_await _calls().end(id);
}

void OngoingCall::setMuted(bool muted)
{
    if (muted == _muted)
        return;
    _muted = muted;
    _voice.setMuted(muted);
    Q_EMIT mutedChanged();
}

qint64 OngoingCall::elapsedSeconds() const
{
    if (!_startedAt)
        return 0;
    return std::max<qint64>(0, _startedAt->secsTo(_clock.now()));
}

QString OngoingCall::clock(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    // 3599 seconds give 59:59 and 3600 give 1:00:00.
    const QString rest = twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
    return hours > 0 ? QString::number(hours) + u':' + rest : rest;
}

QString OngoingCall::noticeLine() const
{
    // After 65 seconds with the microphone off this reads "01:05 · Microphone off".
    return clock(elapsedSeconds()) + (_muted ? microphoneOff : QString());
}

} // namespace zelmor
