/*
 * Runs one call's page from opening to closing: it polls the server for the call's state and
 * steers the voice room, the sounds, the notices and the speaker button by what comes back.
 * start() must come first and works once. Each polled state goes through _applyState(), which lets
 * the call move only forward; a call that is over, a decline, a hang-up and a failed answer all
 * end in _finish(). _finish() ends the call and then asks for the page to close, while dispose()
 * ends only the page, so a live call can go on without it. Coroutines that use members after a
 * wait hold a weak pointer to the controller and test it first.
 */
#include "application/presentation/screens/calling/call_screen_controller.h"

#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_notifications.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/customer_call_service.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/media/person_picture_store.h"
#include "core/notifications/app_notifications.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJSValue>
#include <QJsonValue>

namespace zelmor {

CallScreenSounds::~CallScreenSounds() = default;
CallOutputs::~CallOutputs() = default;

namespace {

const QString origin = QStringLiteral("CallScreen");

// The cues that are coroutines run detached with their errors dropped, so a sound that fails to
// play cannot hold up or break the call.
class CueCallSounds final : public CallScreenSounds
{
public:
    void playRingtone() override { startDetachedIgnoringErrors(AudioPlayerHelper::playCallRingtone()); }
    void stopRingtone() override { startDetachedIgnoringErrors(AudioPlayerHelper::stopCallRingtone()); }
    void playRingback() override { startDetachedIgnoringErrors(AudioPlayerHelper::playCallRingback()); }
    void stopRingback() override { startDetachedIgnoringErrors(AudioPlayerHelper::stopCallRingback()); }
    void playConnected() override { startDetachedIgnoringErrors(AudioPlayerHelper::playCallConnected()); }
    void playEnded() override { AudioPlayerHelper::playCallEnded(); }
};

class RouteCallOutputs final : public CallOutputs
{
public:
    explicit RouteCallOutputs(AudioRouteController &route)
        : _route(route)
    { }
    [[nodiscard]] AudioRoute currentRoute() const override { return _route.currentRoute(); }
    QCoro::Task<QList<AudioOutputOption>> outputs() override { return _route.availableOutputs(); }
    QCoro::Task<> choose(AudioOutputOption option) override { return _route.choose(std::move(option)); }
    // `context` ties the connection to the controller's life: Qt drops it when the controller is
    // destroyed, so a callback that captured the controller cannot run afterwards.
    void watch(QObject *context, std::function<void()> changed) override
    {
        QObject::connect(&_route, &AudioRouteController::changed, context, std::move(changed));
    }

private:
    AudioRouteController &_route;
};

// The raw pointers are borrowed singletons and must outlive the controller. Sounds and outputs are
// shared, so a coroutine can keep its own hold on the outputs over a wait.
CallScreenController::Dependencies registered()
{
    CallScreenController::Dependencies deps;
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.voice = &CallVoiceSession::instance();
    deps.ongoing = &OngoingCall::instance();
    deps.guard = &ActiveCallGuard::instance();
    deps.voicePath = &OneVoicePath::instance();
    deps.toasts = &AppNotifications::instance();
    deps.notices = &CallNotifications::instance();
    deps.clock = &Clock::instance();
    deps.sounds = std::make_shared<CueCallSounds>();
    deps.outputs = std::make_shared<RouteCallOutputs>(AudioRouteController::instance());
    return deps;
}

// A value that gives no call, whether fromJson() returns nothing or throws, becomes a default call
// with an empty name, so the page opens in each case.
CallState callFrom(QVariant value)
{
    // From QML the object arrives as a script value.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    try {
        if (auto call = CallState::fromJson(QJsonValue::fromVariant(value)))
            return *call;
    } catch (const std::exception &) {
        // Unreadable: the page shows an unknown call that its polls cannot find.
    }
    CallState none;
    none.peerName.clear();
    return none;
}

} // namespace

CallScreenController::CallScreenController(QObject *parent)
    : CallScreenController(registered(), parent)
{ }

CallScreenController::CallScreenController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // Checked once here, so the other methods use these pointers without a test of their own.
    if (!_deps.prefs || !_deps.voice || !_deps.ongoing || !_deps.guard || !_deps.voicePath || !_deps.toasts || !_deps.notices
        || !_deps.clock || !_deps.sounds || !_deps.outputs)
        throw StateError(QStringLiteral("The call screen is missing one of its services."));
}

CallScreenController::~CallScreenController()
{
    dispose();
}

CustomerCallService &CallScreenController::_calls()
{
    if (!_callService)
        _callService = std::make_unique<CustomerCallService>(*_deps.prefs);
    return *_callService;
}

void CallScreenController::start(const QVariant &call, bool incoming)
{
    start(callFrom(call), incoming);
}

void CallScreenController::start(const CallState &call, bool incoming)
{
    // One controller serves one call: a second start, or one after dispose(), is ignored.
    if (_started || _disposed)
        return;
    _started = true;
    _call = call;
    _incoming = incoming;

    // Read by hand once, since the watch below reports only changes.
    _speakerOn = _deps.outputs->currentRoute() == AudioRoute::speaker;
    _deps.outputs->watch(this, [this] { _onRouteChanged(); });
    startDetached(_loadOutputs(), origin);
    _connections << connect(_deps.voice, &CallVoiceSession::linkChanged, this, &CallScreenController::viewChanged);
    _connections << connect(_deps.voice, &CallVoiceSession::readingChanged, this, &CallScreenController::viewChanged);
    _connections << connect(_deps.ongoing, &OngoingCall::mutedChanged, this, &CallScreenController::viewChanged);
    _connections << connect(_deps.notices, &CallNotifications::pressedChanged, this, &CallScreenController::_takePress);

    if (!_call.isGroup && _call.peerId > 0)
        _pictureAddress = memberAvatarAddress(*_deps.prefs, _call.peerId, PersonPictureStore::instance());

    if (_call.isAnswered()) {
        _deps.guard->connected(_call.callId);
        // Has to be asked before _startTimer(), which tells the tracker of this call through
        // began(); afterwards a new call could no longer be told from one that was already live.
        const bool alreadyLive = _deps.ongoing->callId() == _call.callId;
        // An answered call that is neither waiting nor already live passes both branches.
        // _connectedSoundPlayed then stays false, and the next poll's _applyState() plays the
        // sound.
        if (_call.waitingForTheFirst()) {
            if (!_incoming) {
                _ringbackPlaying = true;
                _deps.sounds->playRingback();
            }
        } else if (alreadyLive) {
            // Live before the page opened: nothing to announce.
            _connectedSoundPlayed = true;
        }
        _startTimer();
    } else if (_call.isRinging()) {
        _deps.guard->ringing(_call.callId);
        // Only the caller hears something from here. For an incoming call no ringtone is started;
        // in this class resumed() is the one place that plays it.
        if (!_incoming) {
            _ringbackPlaying = true;
            _deps.sounds->playRingback();
        }
        _warmUpTheVoice();
    }
    _startPolling();
    Q_EMIT viewChanged();
    // A notice pressed before the page opened.
    _takePress();
}

void CallScreenController::_takePress()
{
    const std::optional<CallNoticePress> press = _deps.notices->pressed();
    // A press for another call stays where it is, for that call's own page to take.
    if (!press || press->callId != _call.callId || _disposed)
        return;
    // Cleared before it is acted on, so the same press cannot answer or decline twice.
    _deps.notices->clearPressed();
    Q_EMIT bringToFront();
    // Answer and decline count only while an incoming call still rings. Later the press just
    // brings the page to the front.
    if (press->action == CallNoticeAction::answer && incomingRinging())
        answer();
    else if (press->action == CallNoticeAction::decline && incomingRinging())
        decline();
}

QCoro::Task<> CallScreenController::_loadOutputs()
{
    QPointer<CallScreenController> self(this);
    // A copy of the shared pointer keeps the outputs alive until the awaited call is done, even if
    // the controller goes first.
    auto outputs = _deps.outputs;
    const QList<AudioOutputOption> options = co_await outputs->outputs();
    if (!self || _disposed)
        co_return;
    // The loudspeaker and the first headset or other accessory: the two the button switches.
    QList<AudioOutputOption> pair;
    // Two passes put the loudspeaker first wherever it stands in the list, because toggleSpeaker()
    // relies on first() and last(). Headset A, speaker, headset B become speaker, headset A.
    for (const AudioOutputOption &option : options) {
        if (option.route == AudioRoute::speaker) {
            pair.prepend(option);
            break;
        }
    }
    for (const AudioOutputOption &option : options) {
        if (option.route != AudioRoute::speaker) {
            pair.append(option);
            break;
        }
    }
    _speakerOptions = pair;
    Q_EMIT viewChanged();
}

void CallScreenController::_onRouteChanged()
{
    const bool on = _deps.outputs->currentRoute() == AudioRoute::speaker;
    if (on != _speakerOn) {
        _speakerOn = on;
        Q_EMIT viewChanged();
    }
    // Loaded again even when the speaker's state is the same, since a headset that came or went
    // changes the pair without it.
    startDetached(_loadOutputs(), origin);
}

void CallScreenController::_warmUpTheVoice()
{
    // Both ways the call's room is only prepared while it rings: nobody hears or is heard before
    // the answer.
    startDetached(_deps.voice->prepare(_call.rtcRoom), origin);
}

// Starts the call's room, or only opens the microphone when the voice was started here and a room
// is there. The flag is set at once and then corrected by the real result, so after a failed start
// the next call to this method tries again.
void CallScreenController::_ensureVoice()
{
    if (!_voiceStarted || !_deps.voice->room()) {
        QPointer<CallScreenController> self(this);
        // The lambda captures nothing and takes its values as parameters: parameters are copied
        // into the coroutine's frame, while captures would die with the lambda object before the
        // coroutine resumes.
        auto work = [](QPointer<CallScreenController> self, CallVoiceSession *voice, QString room) -> QCoro::Task<> {
            const bool started = co_await voice->start(room);
            if (self)
                self->_voiceStarted = started;
        };
        _voiceStarted = true;
        startDetached(work(self, _deps.voice, _call.rtcRoom), origin);
        return;
    }
    startDetached(_deps.voice->openMicrophone(), origin);
}

// Replaces the running ticker. The period is chosen from the call's state at this moment only, so
// it must be called again once the call is answered, or the polls would keep the ringing pace.
void CallScreenController::_startPolling()
{
    _pollTimer.reset();
    if (_disposed || _finished)
        return;
    _pollPeriodMs = _call.isAnswered() ? answeredPollMs : ringingPollMs;
    _pollTimer = std::make_unique<Ticker>(*_deps.clock, _pollPeriodMs, this, [this] {
        // One poll at a time: a late answer must never land after a newer one.
        if (!_pollInFlight)
            startDetached(refresh(), origin);
    });
}

QCoro::Task<> CallScreenController::refresh()
{
    if (_pollInFlight || _finished || _disposed)
        co_return;
    _pollInFlight = true;
    QPointer<CallScreenController> self(this);
    const QString id = _call.callId;
    const LinkReading reading = _deps.voice->reading();
    const std::optional<CallState> state = co_await _calls().state(id, reading);
    if (!self)
        co_return;
    // Cleared before the exits below. A failed poll that left it set would block all later polls.
    _pollInFlight = false;
    if (_disposed || _finished)
        co_return;
    if (!state) {
        // The view is told once, when the count reaches the limit. Further failures only raise the
        // count, and the next usable answer sets it back to 0.
        if (++_failedPolls == CallScreenRules::troublePolls)
            Q_EMIT viewChanged();
        co_return;
    }
    if (state->callId != id)
        co_return;
    _applyState(*state);
}

void CallScreenController::_applyState(const CallState &state)
{
    // Done even for a state that is dropped below as out of date, since it still proves that the
    // server can be reached.
    _failedPolls = 0;
    // A call goes ringing -> answered -> over and never back.
    if (CallScreenRules::progressOf(state) < CallScreenRules::progressOf(_call)) {
        Q_EMIT viewChanged();
        return;
    }
    // Noted before _call is replaced, or the step from ringing to answered could not be seen
    // below.
    const bool wasAnswered = _call.isAnswered();
    _call = state;
    Q_EMIT viewChanged();
    const bool answered = state.isAnswered();
    const bool over = state.isOver();
    const bool waiting = state.waitingForTheFirst();
    // Taken once, on the step itself. Later polls bring the same answered state and must not start
    // the clock anew.
    if (!wasAnswered && answered) {
        _startTimer();
        _startPolling();
    }
    // Serves as a retry too: while the call is up, each poll that finds no room starts the voice
    // again.
    if (answered && !over && !_deps.voice->room())
        _ensureVoice();
    _deps.ongoing->heard(state);
    // A group call placed here answers before anybody joins: it rings back until the first does.
    if (answered && waiting && !_incoming && !_ringbackPlaying) {
        _ringbackPlaying = true;
        _deps.sounds->playRingback();
    }
    if ((answered && !waiting) || over) {
        _ringbackPlaying = false;
        _deps.sounds->stopRingback();
    }
    // The flag keeps this to one play, as the polls go on bringing the same state. A group call
    // plays it when the first person joins, not when the server marks it answered.
    if (answered && !over && !waiting && !_connectedSoundPlayed) {
        _connectedSoundPlayed = true;
        _deps.sounds->playConnected();
    }
    if (over) {
        _sayWhyTheySaidNo(state);
        _finish();
    }
}

// The common way into the answered state, from start(), a poll or _answer(). It gives up the
// channel, starts the voice, hands the call to the tracker and begins the redraw each second.
void CallScreenController::_startTimer()
{
    startDetached(_giveUpTheChannelForThisCall(), origin);
    _ensureVoice();
    if (!_call.waitingForTheFirst()) {
        _ringbackPlaying = false;
        _deps.sounds->stopRingback();
    }
    // The tracker's start time is read after began() and adopted here, with the present time as a
    // last resort. A call that began 90 s before the page opened thus goes on from 90, not from 0.
    _deps.ongoing->began(_call, _clockStart);
    if (!_clockStart)
        _clockStart = _deps.ongoing->startedAt().value_or(_deps.clock->now());
    // The tick only redraws. facts() works the seconds out from the start time, so a late or lost
    // tick does not make the count wrong.
    _clockTimer = std::make_unique<Ticker>(*_deps.clock, 1'000, this, [this] {
        if (!_disposed)
            Q_EMIT viewChanged();
    });
}

QCoro::Task<> CallScreenController::_giveUpTheChannelForThisCall()
{
    QPointer<CallScreenController> self(this);
    OneVoicePath *path = _deps.voicePath;
    const std::optional<LeftChannel> left = co_await path->takeTheVoiceForACall();
    // No result means no channel was left, so there is nothing to tell the user.
    if (!self || _disposed || !left)
        co_return;
    AppNotifications::Options options;
    options.icon = QStringLiteral("channel");
    options.dedupeKey = QStringLiteral("left-channel-for-call");
    _deps.toasts->show(OneVoicePath::leftForACall(left->name), options);
}

// Only the caller is told, once, and a blank reason is passed over. The peer "Ann" with the reason
// " in a meeting " gives "Ann: in a meeting".
void CallScreenController::_sayWhyTheySaidNo(const CallState &state)
{
    if (_reasonShown || !state.outgoing)
        return;
    const QString reason = state.declineReason.trimmed();
    if (reason.isEmpty())
        return;
    _reasonShown = true;
    AppNotifications::Options options;
    options.icon = QStringLiteral("chat");
    options.dedupeKey = QStringLiteral("why-they-said-no");
    options.durationMs = reasonToastMs;
    _deps.toasts->show(state.peerName + QStringLiteral(": ") + reason, options);
}

// Can be reached twice, for example by a poll and by a hang-up that was still waiting. The tracker
// and the guard are told each time; everything after the _finished check runs once.
void CallScreenController::_finish()
{
    const QString id = _call.callId;
    startDetached(_deps.ongoing->ended(id), origin);
    _deps.guard->ended(id);
    if (_finished)
        return;
    _finished = true;
    _pollTimer.reset();
    _clockTimer.reset();
    _deps.sounds->stopRingtone();
    _ringbackPlaying = false;
    _deps.sounds->stopRingback();
    _deps.notices->takeDownAnyRing();
    startDetached(_deps.voice->stop(), origin);
    // The tracker offers the channel back as it forgets the call; this covers a call it never held.
    if (const std::optional<LeftChannel> left = _deps.voicePath->theCallEnded()) {
        AppNotifications::Options options;
        options.icon = QStringLiteral("channel");
        options.dedupeKey = OngoingCall::offerKey;
        options.durationMs = OngoingCall::offerMs;
        options.actionLabel = OngoingCall::rejoinLabel;
        // The toast's button may be pressed after this controller is gone, so the action captures
        // the voice path and the channel's id, not `this`.
        OneVoicePath *path = _deps.voicePath;
        const QString channelId = left->id;
        options.onAction = [path, channelId] { path->setOfferChannelBack(channelId); };
        _deps.toasts->show(OneVoicePath::goBackTo(left->name), options);
    }
    _deps.sounds->playEnded();
    Q_EMIT viewChanged();
    // The ended state stays on show for closeAfterMs. If the page was disposed of meanwhile, no
    // close is asked for.
    _deps.clock->schedule(closeAfterMs, this, [this] {
        if (!_disposed)
            Q_EMIT closeRequested();
    });
}

bool CallScreenController::_channelWouldBeLeft() const
{
    return _deps.voicePath->holdsAChannel();
}

QString CallScreenController::_channelBeingLeft() const
{
    const QString name = _deps.voicePath->channelName().trimmed();
    // A name of blanks counts as none, so the question still reads as a whole sentence.
    return name.isEmpty() ? QStringLiteral("your channel") : name;
}

void CallScreenController::answer()
{
    if (_busy || _disposed || _finished)
        return;
    // Taking the call would end the held channel, so the user is asked first. Up to that point
    // nothing has changed; oneAtATimeAnswered() carries on from the reply.
    if (_channelWouldBeLeft()) {
        Q_EMIT oneAtATimeAsked(OneVoicePath::answerWhileOnAChannelQuestion(_channelBeingLeft()));
        return;
    }
    startDetached(_answer(false), origin);
}

void CallScreenController::oneAtATimeAnswered(bool takeTheCall)
{
    // A no does not decline: the server is told nothing and the call rings on.
    if (!takeTheCall) {
        Q_EMIT answerRefused();
        return;
    }
    startDetached(_answer(true), origin);
}

QCoro::Task<> CallScreenController::_answer(bool channelWouldBeLeft)
{
    // Tested again because the call may have ended, or another action begun, while the question
    // was open.
    if (_disposed || _busy || _finished)
        co_return;
    QPointer<CallScreenController> self(this);
    _busy = true;
    Q_EMIT viewChanged();
    _deps.sounds->stopRingtone();
    _deps.notices->takeDownAnyRing();
    if (channelWouldBeLeft) {
        // Awaited, so the channel is given up before the call's voice starts below.
        co_await _giveUpTheChannelForThisCall();
        if (!self)
            co_return;
    }
    // Started before the server is asked, so that the room is being joined while the answer is on
    // its way.
    _ensureVoice();
    const QString id = _call.callId;
    std::optional<CallState> state = co_await _calls().answer(id);
    if (!self)
        co_return;
    if (!state) {
        // Once more before giving up: the server may still think the call rings here.
        state = co_await _calls().answer(id);
        if (!self)
            co_return;
    }
    // Held through both tries, so a decline or hang-up pressed meanwhile is ignored.
    _busy = false;
    if (!state) {
        // Tell the server, so the caller does not wait on a call nobody will take.
        co_await _calls().end(id);
        if (!self)
            co_return;
        AppNotifications::Options options;
        options.type = AppToastType::error;
        options.dedupeKey = QStringLiteral("call-answer-failed");
        _deps.toasts->show(couldNotAnswer, options);
        _finish();
        co_return;
    }
    // A state that belongs to another call must not replace this one. The call stays as it was,
    // and the view learns that the answer did not go through.
    if (state->callId != id) {
        Q_EMIT viewChanged();
        Q_EMIT answerRefused();
        co_return;
    }
    if (_disposed)
        co_return;
    // A poll may have moved the call on during the wait. If it already brought the end, a late
    // "answered" must not revive the call, so the branches below judge by _call and not by the
    // answer. Equal progress is taken, for its newer details.
    const bool forward = CallScreenRules::progressOf(*state) >= CallScreenRules::progressOf(_call);
    if (forward)
        _call = *state;
    Q_EMIT viewChanged();
    if (_call.isAnswered() && !_call.isOver()) {
        _deps.guard->connected(id);
        // A clock that already runs means a poll saw the answer first and did this work.
        if (!_clockTimer)
            _startTimer();
        _startPolling();
    } else if (_call.isOver()) {
        _finish();
    }
}

void CallScreenController::decline()
{
    if (_busy || _disposed || _finished)
        return;
    startDetached(_reject(QString()), origin);
}

// Only asks the view for its reason sheet; nothing is sent until reasonChosen(). An empty name
// tells the wording that no channel is held.
void CallScreenController::declineWithAReason()
{
    if (_busy || _disposed || _finished)
        return;
    Q_EMIT reasonSheetAsked(OneVoicePath::whyNotACallRightNow(_channelWouldBeLeft() ? _channelBeingLeft() : QString()));
}

void CallScreenController::reasonChosen(const QString &reason)
{
    // A blank reason is ignored and does not turn into a plain decline, which is the task of
    // decline().
    if (reason.trimmed().isEmpty() || _busy || _disposed || _finished)
        return;
    startDetached(_reject(reason), origin);
}

QCoro::Task<> CallScreenController::_reject(QString reason)
{
    QPointer<CallScreenController> self(this);
    _busy = true;
    Q_EMIT viewChanged();
    // Whatever the request returns, the call is finished on this side afterwards. _busy is never
    // lowered, as no further action on this call may follow.
    co_await _calls().reject(_call.callId, reason);
    if (!self)
        co_return;
    _deps.sounds->stopRingtone();
    _deps.sounds->stopRingback();
    _finish();
}

void CallScreenController::hangUp()
{
    if (_busy || _finished)
        return;
    startDetached(_hangUp(), origin);
}

QCoro::Task<> CallScreenController::_hangUp()
{
    QPointer<CallScreenController> self(this);
    _busy = true;
    Q_EMIT viewChanged();
    const QString id = _call.callId;
    // The end goes to the server in every state: a caller that only left the room would leave
    // the other side ringing.
    if (_deps.ongoing->callId() == id) {
        // A call the tracker holds is ended through it; one it does not hold is ended directly at
        // the server.
        co_await _deps.ongoing->hangUp();
    } else {
        co_await _calls().end(id);
    }
    if (!self)
        co_return;
    _finish();
}

// The mute state lives in the tracker and not in the page, so it is kept when the page closes
// during a call.
void CallScreenController::toggleMute()
{
    _deps.ongoing->setMuted(!_deps.ongoing->muted());
    if (!_disposed)
        Q_EMIT viewChanged();
}

bool CallScreenController::muted() const
{
    return _deps.ongoing->muted();
}

void CallScreenController::toggleSpeaker()
{
    if (!speakerAvailable())
        return;
    // Switched before the route has really changed, so the button responds at once.
    // _onRouteChanged() sets it right if the route turns out otherwise.
    _speakerOn = !_speakerOn;
    Q_EMIT viewChanged();
    const AudioOutputOption option = _speakerOn ? _speakerOptions.first() : _speakerOptions.last();
    startDetached(_choose(option), origin);
}

QCoro::Task<> CallScreenController::_choose(AudioOutputOption option)
{
    auto outputs = _deps.outputs;
    co_await outputs->choose(std::move(option));
}

// Leaves the page without ending the call: neither the server nor the tracker hears of it.
void CallScreenController::stepOut()
{
    if (!_disposed)
        Q_EMIT closeRequested();
}

// Back in the foreground, an incoming call that still rings is heard again, and the state is asked
// for at once instead of at the next tick.
void CallScreenController::resumed()
{
    if (_disposed || _finished)
        return;
    if (incomingRinging())
        _deps.sounds->playRingtone();
    startDetached(refresh(), origin);
}

void CallScreenController::dispose()
{
    if (_disposed)
        return;
    // Set before the clean-up, so a callback or coroutine that resumes from here on finds the page
    // closed.
    _disposed = true;
    _pollTimer.reset();
    _clockTimer.reset();
    for (const auto &connection : std::as_const(_connections))
        disconnect(connection);
    _connections.clear();
    if (!_started)
        return;
    // With no call in the tracker, this room served only a ring that was not taken, so it is
    // closed. A held call keeps its voice after the page goes, and comparing the rooms spares a
    // room that belongs to another call.
    if (!_deps.ongoing->callId() && _deps.voice->room() == _call.rtcRoom)
        startDetached(_deps.voice->stop(), origin);
    _deps.sounds->stopRingtone();
    _deps.sounds->stopRingback();
}

QString CallScreenController::title() const
{
    return _call.isGroup ? QStringLiteral("Group call") : _call.peerName;
}

QVariantList CallScreenController::participants() const
{
    QVariantList rows;
    for (const CallParticipant &p : _call.participants) {
        // Replaced before the initial and the label are made, so both follow from "You" and not
        // from the person's own name.
        const QString name = p.isSelf ? QStringLiteral("You") : p.name;
        const QString word = CallScreenRules::participantStateWord(p.state);
        QVariantMap row;
        row.insert(QStringLiteral("name"), name);
        row.insert(QStringLiteral("initial"), CallScreenRules::initialOf(name));
        row.insert(QStringLiteral("stateWord"), word);
        row.insert(QStringLiteral("joined"), p.state == CallParticipantState::joined);
        row.insert(QStringLiteral("ringing"), p.state == CallParticipantState::ringing);
        row.insert(QStringLiteral("isHost"), p.isHost);
        row.insert(
            QStringLiteral("label"), name + QStringLiteral(", ") + word + (p.isHost ? QStringLiteral(", started the call") : QString()));
        rows.append(row);
    }
    return rows;
}

QString CallScreenController::quality() const
{
    return CallScreenRules::qualityName(_deps.voice->link().quality);
}

bool CallScreenController::showsQuality() const
{
    // While the polls fail the status says "Reconnecting…": the bars must not say otherwise.
    return _call.isAnswered() && !_call.isOver() && _deps.voice->link().showsTimer() && _failedPolls < CallScreenRules::troublePolls;
}

QString CallScreenController::networkLine() const
{
    if (!_call.isAnswered() || _call.isOver())
        return {};
    return CallScreenRules::networkLine(_deps.voice->reading(), _call);
}

// Empty unless an incoming call rings while a channel is held, so the warning goes away as soon as
// the call is answered.
QString CallScreenController::leavingChannel() const
{
    return incomingRinging() && _channelWouldBeLeft() ? _channelBeingLeft() : QString();
}

CallScreenFacts CallScreenController::facts() const
{
    CallScreenFacts facts;
    facts.call = _call;
    facts.incoming = _incoming;
    facts.link = _deps.voice->link().state;
    facts.failedPolls = _failedPolls;
    // The tracker's count comes first, as it outlasts the page. The page's own start is the
    // substitute, held at 0 or more: if the device's clock is set back to 5 s before the start,
    // the result is 0, not -5.
    if (_deps.ongoing->callId() == _call.callId)
        facts.elapsedSeconds = _deps.ongoing->elapsedSeconds();
    else if (_clockStart)
        facts.elapsedSeconds = std::max<qint64>(0, _clockStart->secsTo(_deps.clock->now()));
    return facts;
}

} // namespace zelmor
