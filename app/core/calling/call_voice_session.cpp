/*
 * Runs the voice side of one call room at a time: it gets an admission, opens a socket with it,
 * joins, handles the audio and microphone, and grades the link while the socket lives. start and
 * prepare share _startAsync, which waits for a build under way, upgrades the present socket or
 * builds anew, and stop resets it all. Since the session may be gone or overtaken after a
 * co_await, its longer coroutines check a QPointer, _generation or the current socket before going
 * on. attach must come before instance.
 */
#include "core/calling/call_voice_session.h"

#include "core/helper/errors/errors.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <coroutine>
#include <functional>

namespace zelmor {

namespace {

struct ProcessSession
{
    // Declared before the session on purpose: members are destroyed in reverse order, so the
    // session, which is handed a reference to these preferences, goes first.
    std::shared_ptr<SharedPrefsStorageService> prefs;
    std::unique_ptr<CallVoiceSession> session;
};

ProcessSession &processSession()
{
    static ProcessSession holder;
    return holder;
}

// Waits for a socket's next joinedRoom, at most `ms` on `clock`, or until the socket goes.
struct JoinWait
{
    std::coroutine_handle<> handle;
    bool over = false;
    QList<QMetaObject::Connection> connections;
    TimerId timer = 0;
    Clock *clock = nullptr;

    void finish()
    {
        // The join, the socket's end, its release and the time limit can each call this. The first
        // one wins and later calls do nothing.
        if (over)
            return;
        over = true;
        for (const auto &connection : std::as_const(connections))
            QObject::disconnect(connection);
        if (timer)
            clock->cancel(timer);
        // Resumed last, since the waiting coroutine may run to its end inside resume(). By then no
        // connection or timer may be left to fire, and the emptied handle cannot be resumed twice.
        if (auto h = std::exchange(handle, {}))
            h.resume();
    }
};

struct JoinWaitAwaiter
{
    std::shared_ptr<JoinWait> wait;
    QPointer<CallSocket> socket;
    CallVoiceSession *session;
    qint64 ms;
    // With the socket already gone there is nothing to connect to, so the coroutine goes on
    // without suspending.
    bool await_ready() const noexcept { return !socket; }
    void await_suspend(std::coroutine_handle<> h)
    {
        wait->handle = h;
        auto w = wait;
        w->connections.append(QObject::connect(socket.data(), &CallSocket::joinedRoom, socket.data(), [w] { w->finish(); }));
        w->connections.append(QObject::connect(socket.data(), &QObject::destroyed, [w] { w->finish(); }));
        // The session let the socket go: the wait ends now, while its clock is sure to stand.
        w->connections.append(QObject::connect(session, &CallVoiceSession::socketReleased, socket.data(), [w] { w->finish(); }));
        w->timer = w->clock->schedule(ms, nullptr, [w] {
            // The timer has fired, so finish() must not cancel it.
            w->timer = 0;
            w->finish();
        });
    }
    void await_resume() const noexcept { }
};

QCoro::Task<> joinedOrLimit(QPointer<CallSocket> socket, CallVoiceSession *session, qint64 ms, std::reference_wrapper<Clock> clock)
{
    auto wait = std::make_shared<JoinWait>();
    wait->clock = &clock.get();
    JoinWaitAwaiter awaiter { wait, socket, session, ms };
    co_await awaiter;
}

} // namespace

CallVoiceSession::CallVoiceSession(
    std::shared_ptr<CallVoiceNeighbours> neighbours, SharedPrefsStorageService &prefs, Clock &clock, QObject *parent)
    : QObject(parent)
    , _neighbours(std::move(neighbours))
    , _prefs(prefs)
    , _clock(clock)
{
    if (!_neighbours)
        throw StateError(QStringLiteral("CallVoiceSession needs its neighbours."));
}

CallVoiceSession::~CallVoiceSession()
{
    ++_generation;
    _stopWatchingLink();
    // Taken out before the signal: a microphone wait that resumes inside socketReleased finds its
    // socket is no longer the session's and returns without recording.
    std::unique_ptr<CallSocket> old = std::move(_socket);
    Q_EMIT socketReleased();
    tearDown(std::move(old));
}

CallVoiceSession &CallVoiceSession::instance()
{
    ProcessSession &holder = processSession();
    if (!holder.session)
        throw StateError(QStringLiteral("The call voice session was used before its neighbours were attached."));
    return *holder.session;
}

void CallVoiceSession::attach(std::shared_ptr<CallVoiceNeighbours> neighbours, std::shared_ptr<SharedPrefsStorageService> prefs)
{
    ProcessSession &holder = processSession();
    if (!prefs)
        throw StateError(QStringLiteral("The call voice session needs the preferences store."));
    // The old session ends before its preferences are replaced on the next line, as it may still
    // use them while it is being destroyed.
    holder.session.reset();
    holder.prefs = std::move(prefs);
    holder.session = std::make_unique<CallVoiceSession>(std::move(neighbours), *holder.prefs);
}

void CallVoiceSession::detach()
{
    ProcessSession &holder = processSession();
    holder.session.reset();
    holder.prefs.reset();
}

QCoro::Task<bool> CallVoiceSession::start(QString room, bool takeTheAudio, bool withMicrophone)
{
    return _startAsync(std::move(room), takeTheAudio, withMicrophone, false);
}

QCoro::Task<bool> CallVoiceSession::prepare(QString room)
{
    // Joined while it rings, the answer only opens the microphone and the sound: no admission,
    // connect or join stands between the answer and the call.
    return _startAsync(std::move(room), false, false, true);
}

// Has three ways to a running room: wait for a build of the same room, reuse its finished socket,
// or build. For example, prepare("a") followed by start("a", true, true) while the first still
// connects waits for that build and then only releases playback, opens the microphone and takes
// the audio, with no second join.
QCoro::Task<bool> CallVoiceSession::_startAsync(QString room, bool takeTheAudio, bool withMicrophone, bool holdPlayback)
{
    if (room.trimmed().isEmpty())
        co_return false;
    QPointer<CallVoiceSession> self(this);
    // A build still under way for this room is waited for first: its socket is set before it is
    // connected and joined.
    if (_starting && !_starting->isDone() && _startingRoom == room) {
        const Shared<bool> running = *_starting;
        const bool started = co_await running;
        if (!self)
            co_return false;
        // Checked again, as the session may have been stopped or moved to another room during the
        // wait.
        if (started && _socket && _room == room)
            co_await _upgrade(takeTheAudio, withMicrophone, holdPlayback);
        co_return started &&self;
    }
    if (_socket && _room == room) {
        co_await _upgrade(takeTheAudio, withMicrophone, holdPlayback);
        co_return bool(self);
    }
    const Shared<bool> build = Shared<bool>::start(_build(room, takeTheAudio, withMicrophone, holdPlayback));
    // A build that ended without suspending is never remembered, so nothing has to be cleared.
    if (build.isDone())
        co_return build.result();
    _starting = build;
    _startingRoom = room;
    const bool started = co_await build;
    if (self && _starting && !_starting->isDone()) {
        // Another build took its place meanwhile; it stays remembered.
    } else if (self) {
        _starting.reset();
        _startingRoom.reset();
    }
    co_return started;
}

QCoro::Task<> CallVoiceSession::_upgrade(bool takeTheAudio, bool withMicrophone, bool holdPlayback)
{
    // start never asks for a hold, so it lifts the one prepare set; a repeated prepare leaves
    // playback as it is.
    if (!holdPlayback)
        _releasePlayback();
    // openMicrophone takes the audio itself, hence the return before the separate step below.
    if (withMicrophone && !_withMicrophone) {
        co_await openMicrophone();
        co_return;
    }
    if (takeTheAudio)
        co_await _takeTheAudio();
}

void CallVoiceSession::_releasePlayback()
{
    if (!_playbackHeld)
        return;
    _playbackHeld = false;
    if (_socket)
        _socket->holdPlayback(false);
}

QCoro::Task<bool> CallVoiceSession::_build(QString room, bool takeTheAudio, bool withMicrophone, bool holdPlayback)
{
    QPointer<CallVoiceSession> self(this);
    co_await stop();
    if (!self)
        co_return false;
    // Read after stop(), which raises the number itself; a value read before would make this build
    // look overtaken at once. A later stop() or build raises it again, and each check below then
    // gives up without touching the newer state.
    const int generation = _generation;
    try {
        const RtcAdmissionResponseModel admission = co_await _neighbours->admission(room);
        if (!self || _generation != generation)
            co_return false;
        const QString token = admission.rtcAdmissionToken.value_or(QString()).trimmed();
        // A granted admission with a blank token is refused as well, before any socket is made.
        if (!admission.isGranted() || token.isEmpty())
            co_return false;
        _socket = _neighbours->newSocket();
        _socket->useCallAdmission(token, admission.signalingUrl.value_or(QString()));
        // Before the join, so that no sound of the room is played before the answer.
        _playbackHeld = holdPlayback;
        if (holdPlayback)
            _socket->holdPlayback(true);
        _room = room;
        _withMicrophone = withMicrophone;
        _joinAsked = false;
        // Watched before connect, so that no join or disconnect of this socket is missed.
        _watchLink(_socket.get());
        if (takeTheAudio) {
            co_await _takeTheAudio();
            if (!self || _generation != generation)
                co_return false;
        }
        co_await _socket->connect();
        if (!self || _generation != generation)
            co_return false;
        co_await _join();
        if (!self || _generation != generation)
            co_return false;
        // True means connected with the join asked for, not that the room has been joined;
        // linkChanged tells that later.
        co_return true;
    } catch (...) { }
    // An overtaken build that failed must not call stop(), which would take down its successor.
    if (!self || _generation != generation)
        co_return false;
    co_await stop();
    co_return false;
}

QCoro::Task<> CallVoiceSession::_join()
{
    if (!_socket || !_room)
        co_return;
    _joinAsked = true;
    const QString name = _prefs.getStringValue(PttSessionKeys::displayName).value_or(QString()).trimmed();
    QPointer<CallSocket> socket = _socket.get();
    // The join runs on by itself; the set-up ends with the socket's joinedRoom.
    startDetachedIgnoringErrors(socket->joinRoom(*_room, name.isEmpty() ? defaultName : name));
    // Runs by itself, so the set-up does not wait for the room before it reports success.
    if (_withMicrophone)
        startDetached(_openMicWhenJoined(socket), QStringLiteral("CallVoiceSession.openMicrophone"));
}

QCoro::Task<> CallVoiceSession::_takeTheAudio()
{
    if (_holdsTheAudio)
        co_return;
    // Set before the wait, so a second caller during the switch does not take the audio again. If
    // the switch throws inside a build, stop() still sees the flag and releases the audio.
    _holdsTheAudio = true;
    co_await _neighbours->takeCallAudio();
}

QCoro::Task<> CallVoiceSession::_openMicWhenJoined(QPointer<CallSocket> socket)
{
    QPointer<CallVoiceSession> self(this);
    // Already joined, there is no signal left to wait for. Otherwise the wait ends with the join,
    // the socket's end or the time limit, and reaching the limit alone does not keep the
    // microphone shut.
    if (_link.state != CallLinkState::connected)
        co_await joinedOrLimit(socket, this, joinWaitMs, _clock);
    // Muting, stopping or changing the room during the wait each leave the microphone closed.
    if (!self || !socket || socket != _socket.get() || _muted || !_withMicrophone)
        co_return;
    socket->startRecord();
    co_await _neighbours->reapplyRoute();
}

QCoro::Task<> CallVoiceSession::openMicrophone()
{
    QPointer<CallVoiceSession> self(this);
    _withMicrophone = true;
    if (!_socket)
        co_return;
    // Never heard without hearing.
    _releasePlayback();
    const bool takeAudio = !_holdsTheAudio;
    _holdsTheAudio = true;
    // Both run together: the microphone waits for the join, the audio switch does not.
    Shared<void> audio = takeAudio ? Shared<void>::start(_neighbours->takeCallAudio()) : Shared<void>::ready({});
    // Before the join has been asked for, setting _withMicrophone is enough: _join reads it and
    // opens the microphone itself.
    if (_joinAsked)
        co_await _openMicWhenJoined(_socket.get());
    if (!self)
        co_return;
    co_await audio;
}

void CallVoiceSession::setMuted(bool muted)
{
    // Kept even without a socket, because _openMicWhenJoined reads it before recording. Unmuting
    // starts recording only where a microphone is wanted, so a room that was merely prepared stays
    // silent.
    _muted = muted;
    if (!_socket)
        return;
    if (muted)
        _socket->stopRecord();
    else if (_withMicrophone)
        _socket->startRecord();
}

QCoro::Task<> CallVoiceSession::stop()
{
    ++_generation;
    // Noted before the fields are reset, since the release at the end depends on what was held.
    const bool existed = _socket || _room;
    const bool heldTheAudio = _holdsTheAudio;
    _room.reset();
    _muted = false;
    _withMicrophone = true;
    _holdsTheAudio = false;
    _joinAsked = false;
    _playbackHeld = false;
    _stopWatchingLink();
    _setLink(CallLink {});
    std::unique_ptr<CallSocket> old = std::move(_socket);
    Q_EMIT socketReleased();
    tearDown(std::move(old));
    if (existed && heldTheAudio) {
        // Its own share of the neighbours keeps them alive through the wait, even if the session
        // is destroyed meanwhile. No member is touched after this point.
        std::shared_ptr<CallVoiceNeighbours> neighbours = _neighbours;
        try {
            co_await neighbours->releaseCallAudio();
        } catch (...) { }
    }
}

void CallVoiceSession::tearDown(std::unique_ptr<CallSocket> socket)
{
    if (!socket)
        return;
    // Each step on its own: a failing one must not keep the others from running.
    try {
        socket->stopRecord();
    } catch (...) { }
    try {
        socket->disconnect();
    } catch (...) { }
    try {
        socket->clearCallAdmission();
    } catch (...) { }
    try {
        socket->dispose();
    } catch (...) { }
    // Late events of the old socket may still be on their way: it goes once they are handled.
    socket.release()->deleteLater();
}

// --- link watch ------------------------------------------------------------------------------

void CallVoiceSession::_setLink(const CallLink &link)
{
    // Listeners hear only of real changes, so the regular checks can call this with an unchanged
    // link.
    if (link == _link)
        return;
    _link = link;
    Q_EMIT linkChanged();
}

void CallVoiceSession::_watchLink(CallSocket *socket)
{
    _stopWatchingLink();
    _setLink(CallLink {});
    QPointer<CallSocket> watched(socket);
    _linkSubscriptions.append(QObject::connect(socket, &CallSocket::joinedRoom, this, [this, watched] {
        if (watched && watched == _socket.get())
            _setLink(_link.copyWith(CallLinkState::connected));
    }));
    _linkSubscriptions.append(QObject::connect(socket, &CallSocket::disconnected, this, [this, watched] {
        if (!watched || watched != _socket.get())
            return;
        // Repeated disconnects keep the time of the first one, so they do not put off giving up.
        if (!_reconnectingSinceMs)
            _reconnectingSinceMs = _clock.monotonicMs();
        _setLink(CallLink { CallLinkState::reconnecting, CallQuality::poor });
    }));
    _linkTimer = std::make_unique<Ticker>(_clock, linkCheckMs, this, [this, watched] {
        if (watched && watched == _socket.get())
            startDetached(_checkLink(watched), QStringLiteral("CallVoiceSession.link"));
    });
}

void CallVoiceSession::_stopWatchingLink()
{
    _linkTimer.reset();
    _reconnectingSinceMs.reset();
    for (const auto &connection : std::as_const(_linkSubscriptions))
        QObject::disconnect(connection);
    _linkSubscriptions.clear();
}

QCoro::Task<> CallVoiceSession::_checkLink(QPointer<CallSocket> socket)
{
    // Judged only on a tick, so failed appears at the first tick after the limit has passed. A
    // later joinedRoom still brings the link back to connected.
    if (_link.state == CallLinkState::reconnecting && _reconnectingSinceMs
        && _clock.monotonicMs() - *_reconnectingSinceMs > reconnectGiveUpMs)
        _setLink(_link.copyWith(CallLinkState::failed));
    if (_link.state == CallLinkState::connected)
        _reconnectingSinceMs.reset();
    // A slow reading must not pile up behind the next tick.
    if (_linkCheckRunning)
        co_return;
    _linkCheckRunning = true;
    QPointer<CallVoiceSession> self(this);
    std::optional<LinkReading> reading;
    try {
        reading = co_await socket->readLink();
    } catch (...) { }
    if (!self)
        co_return;
    // Cleared before the socket is compared, or a reading that outlived its socket would block the
    // checks of the next one.
    _linkCheckRunning = false;
    if (!reading || !socket || socket != _socket.get())
        co_return;
    // Round trip and loss are compared separately, so that a change in either is announced even
    // where the readings compare equal.
    if (*reading != _reading || reading->roundTripMs != _reading.roundTripMs || reading->lossPercent != _reading.lossPercent) {
        _reading = *reading;
        Q_EMIT readingChanged();
    }
    const CallQualityMetricsSnapshot snapshot = socket->callQualityMetricsSnapshot();
    // A round trip below 1 ms counts as not measured and the latest sample stands in. With a
    // reading of 0, a sample of 250, a good word and no failures, the grade is fair.
    const std::optional<qint64> roundTrip = reading->roundTripMs >= 1 ? std::optional<qint64>(reading->roundTripMs) : snapshot.latestSample;
    QString word;
    switch (reading->quality) {
    case LinkQuality::good:
        word = QStringLiteral("good");
        break;
    case LinkQuality::weak:
        word = QStringLiteral("low");
        break;
    case LinkQuality::bad:
    // A quiet link is graded like a bad one, so it shows as poor whatever the round trip.
    case LinkQuality::quiet:
        word = QStringLiteral("bad");
        break;
    }
    _setLink(_link.copyWith(std::nullopt, callQualityFrom(snapshot.iceFailures, word, snapshot.reconnectsInWindow, roundTrip)));
}

} // namespace zelmor
