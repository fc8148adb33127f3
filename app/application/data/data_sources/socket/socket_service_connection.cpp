// The signalling connection: connecting, the socket's own handlers, acknowledged requests with their limit, and every wait on them.
#include "application/data/data_sources/socket/socket_service.h"

#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "core/async/async.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/live_state/live_state_feed.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "socketio/socket.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QUrl>

#include <coroutine>

namespace zelmor {

// One wait of a coroutine of this service on something the socket or the clock settles.
// Settling never resumes the waiter inside the settling call (a socket callback, a timer, a
// dispose): the resumption is posted to the event loop, and the waiter checks its lifetime
// guard before it touches the service again.
struct SocketService::Pending
{
    // The outcome leaves waiting once in normal running: each handler tests done() first, so
    // whichever of answer, failure and time-out comes first wins.
    enum class Outcome { waiting, answered, timedOut, failed, disposed };
    Outcome outcome = Outcome::waiting;
    QJsonValue body;
    QVariant error; // the signalling payload of a refused connect
    // Zero means no timer is armed, which is how _settle knows whether there is one to cancel.
    TimerId timer = 0;
    // Null until the coroutine suspends, and emptied when its resumption is arranged, so a wait is
    // resumed at most once.
    std::coroutine_handle<> waiter;

    [[nodiscard]] bool done() const { return outcome != Outcome::waiting; }

    // Shares ownership, so the wait's state lives as long as the coroutine needs it. If the
    // outcome is settled before co_await is reached, await_ready skips the suspension and no
    // wake-up is missed.
    struct Awaiter
    {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->done(); }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
        void await_resume() const noexcept { }
    };
};

namespace {

const QString kPrivateMessageEvent = QStringLiteral("ptt-private-message");

// What a refused connect carries, in the form the error classification reads.
QVariant signalingErrorPayload(const socketio::ConnectError &error)
{
    if (error.data.isObject()) {
        // The error's own text only fills a gap: an object holding just a code gains "message",
        // while one that already has a message keeps it.
        QVariantMap map = error.data.toObject().toVariantMap();
        if (!map.contains(QStringLiteral("message")) && !error.message.isEmpty())
            map.insert(QStringLiteral("message"), error.message);
        return map;
    }
    if (!error.data.isUndefined() && !error.data.isNull())
        return error.data.toVariant();
    if (!error.message.isEmpty())
        return error.message;
    // An invalid variant means the refusal carried nothing; _connect then substitutes a fixed
    // text.
    return {};
}

// Only the first argument counts. An empty acknowledgement becomes null, which
// socketRequestWithTimeout treats as a time-out.
QJsonValue ackBody(const QJsonArray &args)
{
    return args.isEmpty() ? QJsonValue(QJsonValue::Null) : args.first();
}

} // namespace

// --- connection ------------------------------------------------------------------------------

bool SocketService::isConnected() const
{
    return _socket && _socket->connected();
}

std::optional<QString> SocketService::socketId() const
{
    if (!_socket)
        return std::nullopt;
    return _socket->id();
}

// Callers that arrive during an attempt share it and receive the same result or exception. A
// normal return does not prove a connection, because a superseded attempt ends without an error;
// isConnected() tells.
QCoro::Task<> SocketService::connect()
{
    const auto guard = _lifetime.guard();
    if (!_connecting || _connecting->isDone())
        _connecting = Shared<void>::start(_connect());
    // A local copy keeps the attempt awaitable even if _supersedeConnectAttempts resets the member
    // meanwhile.
    const Shared<void> flight = *_connecting;
    // The exception is held back so the finished attempt can be dropped before it is rethrown.
    std::exception_ptr error;
    try {
        co_await flight;
    } catch (...) {
        error = std::current_exception();
    }
    // The isDone() test keeps a newer attempt, started by someone else during the wait, from being
    // discarded.
    if (guard && _connecting && _connecting->isDone())
        _connecting.reset();
    if (error)
        std::rethrow_exception(error);
}

void SocketService::_supersedeConnectAttempts()
{
    // An attempt still obtaining its admission compares this number after each wait and returns
    // quietly once it differs. Resetting the shared attempt lets the next connect() start a fresh
    // one.
    ++_connectGeneration;
    _connecting.reset();
}

void SocketService::_handBackAccountLink()
{
    if (!_accountLinkYielded)
        return;
    // Cleared before the call, so one yield is matched by one take-over however often the teardown
    // runs.
    _accountLinkYielded = false;
    _neighbours->accountLinkTakeOver();
}

void SocketService::_takeDownSocket()
{
    // A socket closed on purpose hands the live events back just as a dropped one does.
    _handBackAccountLink();
    if (socketio::Socket *socket = _socket.data()) {
        // Emptied before the socket closes, so the handlers that compare against _socket treat
        // this one as stale.
        _socket = nullptr;
        // Listeners go first, so the old socket's late events reach nobody.
        try {
            socket->removeAllListeners();
            socket->close();
            socket->destroy();
        } catch (...) { }
        // Deletion waits for the event loop, so a callback of this socket that is still on the
        // stack keeps its object.
        socket->deleteLater();
    }
    _handlersBound = false;
}

void SocketService::_settleOnConnect(socketio::Socket *socket, const std::shared_ptr<Pending> &pending)
{
    // Callbacks hold the wait weakly: once the coroutine and the member have let go of it, late
    // events find nothing and do nothing.
    std::weak_ptr<Pending> weak = pending;
    socket->onConnect([this, weak] {
        if (auto p = weak.lock(); p && !p->done()) {
            p->outcome = Pending::Outcome::answered;
            _settle(p);
        }
    });
    socket->onConnectError([this, weak](const socketio::ConnectError &error) {
        auto p = weak.lock();
        if (!p || p->done())
            return;
        const QVariant payload = signalingErrorPayload(error);
        // Media, room and floor state are dealt with before the wait is settled, so the resumed
        // connect sees them already updated.
        _handleRtcSignalingFailure(payload);
        p->outcome = Pending::Outcome::failed;
        p->error = payload;
        _settle(p);
    });
    // Armed before the socket opens: at the same instant the socket's own limit fires after it,
    // so a connect that never answers ends as this session's time-out.
    pending->timer = _clock.schedule(connectLimitMs, this, [this, weak] {
        if (auto p = weak.lock(); p && !p->done()) {
            p->outcome = Pending::Outcome::timedOut;
            _settle(p);
        }
    });
}

// Runs one attempt: take down the old socket, obtain an admission, build and bind a new socket,
// open it, then wait for connect, refusal or time-out. Disposal or a newer generation ends it
// without an exception; a refusal or time-out throws.
QCoro::Task<> SocketService::_connect()
{
    const auto guard = _lifetime.guard();
    if (_disposed)
        throw StateError(QStringLiteral("The channel session was closed."));
    if (isConnected())
        co_return;
    // The shared attempt in connect() normally prevents overlap. This catches an attempt started
    // while an opened socket has yet to answer.
    if (_connectAttemptInFlight)
        throw StateError(QStringLiteral("A connection attempt is already in progress."));
    _networkRecoveryRunning = false;
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt))
        throw _customerRtcException(QStringLiteral("channel_denied"));
    // Remembers which attempt this is. If it holds 4 and another step raises the counter to 5
    // during a wait, the comparison fails and this attempt stops before creating a socket.
    const int generation = ++_connectGeneration;
    _takeDownSocket();
    // On a reconnect the refresh is awaited before the admission is read below, so the check works
    // on whatever the refresh left in the store.
    if (_isReconnecting) {
        _guardrails.recordReconnectScheduled();
        co_await _refreshRtcAdmissionForRejoin();
        if (!guard || _disposed || generation != _connectGeneration)
            co_return;
    }

    const RtcAdmission admission = co_await _requireValidRtcAdmission();
    // Repeated because the lookup may have suspended; the socket must not be created for a service
    // or attempt that has ended.
    if (!guard || _disposed || generation != _connectGeneration)
        co_return;

    const QUrl target(admission.signalingUrl);
    const QString scheme = target.scheme().toLower();
    // An explicit port wins. Without one, wss and https give 443 and any other scheme gives 80.
    const int port = target.port() != -1 ? target.port() : (scheme == QLatin1String("wss") || scheme == QLatin1String("https") ? 443 : 80);
    // The origin leaves out the path, which travels separately in the options, with a default when
    // the address has none.
    const QUrl origin(scheme + QStringLiteral("://") + target.host() + QLatin1Char(':') + QString::number(port));
    socketio::SocketOptions options;
    options.transports = { QStringLiteral("websocket") };
    options.path = target.path().isEmpty() ? defaultSignalingPath : target.path();
    options.forceNew = true;
    // Opening is left to the explicit open() below, after the handlers are bound and the wait
    // exists, so no early event is lost.
    options.autoConnect = false;
    // The library does not retry by itself; a drop goes through _onSocketDisconnected, and each
    // retry has to pass the admission checks again.
    options.reconnection = false;
    options.timeout = std::chrono::milliseconds(connectLimitMs);
    options.auth = QJsonObject { { QStringLiteral("rtc_admission_token"), admission.token } };
    options.timers = &_timers;

    auto *socket = new socketio::Socket(origin, options, this);
    // Set before binding and opening, because the connect and drop handlers ignore a socket that
    // is not the current one.
    _socket = socket;
    _bindSocketHandlers(socket);

    auto pending = std::make_shared<Pending>();
    // Kept in a member so that _endWaitingConnect and _endAllWaiters can end this wait from
    // outside.
    _connectPending = pending;
    _settleOnConnect(socket, pending);

    _connectAttemptInFlight = true;
    socket->open();
    _neighbours->configureAudioOutput();

    // A named awaiter: GCC 12 may destroy a temporary one of a co_await twice.
    Pending::Awaiter awaiter { pending };
    co_await awaiter;
    // Whoever disposed the wait has already taken it out of _connectPending, so nothing is changed
    // here and no exception is raised.
    if (!guard || pending->outcome == Pending::Outcome::disposed)
        co_return;
    // The comparison protects a wait belonging to a later attempt.
    if (_connectPending == pending)
        _connectPending.reset();
    _connectAttemptInFlight = false;
    switch (pending->outcome) {
    case Pending::Outcome::answered:
        co_return;
    case Pending::Outcome::timedOut: {
        _guardrails.recordSocketRequestFailed(true);
        CustomerApiFailure failure;
        failure.timeout = true;
        throw AccountRepositoryException::fromCustomerError(
            CustomerErrorClassification::fromCustomerApi(QStringLiteral("timeout"), failure));
    }
    // Only a refused connect gets here: waiting cannot resume the coroutine, and disposed has
    // returned above.
    default:
        _guardrails.recordSocketRequestFailed(false);
        const QVariant payload = pending->error.isValid() ? pending->error : QVariant(QStringLiteral("Socket connect failed."));
        throw AccountRepositoryException::fromCustomerError(CustomerErrorClassification::fromRtcSignalingError(payload));
    }
}

// Runs once for each new socket, before it opens. The connect and drop handlers carry the socket
// pointer to recognise a stale one; the others rely on _takeDownSocket removing the listeners.
void SocketService::_bindSocketHandlers(socketio::Socket *socket)
{
    _handlersBound = true;
    // 1. The drop, 2. the connect.
    socket->onDisconnect([this, socket](socketio::DisconnectReason reason, const QString &) {
        _onSocketDisconnected(socket, socketio::reasonText(reason));
    });
    socket->onConnect([this, socket] { _onSocketConnected(socket); });
    // 3. The account's live events.
    for (const QString &event : LiveStateFeed::eventNames) {
        // The event name is captured by value because the handler outlives the loop.
        socket->on(event, [this, event](const QJsonArray &args) {
            GuardedZone::run([&] { _liveState->handle(event, ackBody(args)); }, QStringLiteral("SocketService.live"));
        });
    }
    // 4. The channel protocol's server events, in their fixed order: the join, remote audio,
    // floor, whisper, SOS, channel text and teardown areas each bind theirs here.
    socket->on(QStringLiteral("joined-room"), [this](const QJsonArray &args) {
        // Shape and room are checked at once, in the callback, so an answer for another room never
        // starts the join coroutine.
        const QJsonValue answer = ackBody(args);
        if (!answer.isObject() || !_acceptRoomScopedPayload(answer))
            return;
        startDetached(_onJoinedRoom(answer.toObject()), QStringLiteral("SocketService.joinedRoom"));
    });
    socket->on(QStringLiteral("ptt-new-producer"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onNewProducer(ackBody(args)); }, QStringLiteral("SocketService.newProducer"));
    });
    socket->on(QStringLiteral("new-participant-joined"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onNewParticipant(ackBody(args)); }, QStringLiteral("SocketService.newParticipant"));
    });
    _bindFloorHandlers(socket);
    _bindWhisperSosAndTextHandlers(socket);
    socket->on(QStringLiteral("ptt-error"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onPttError(ackBody(args)); }, QStringLiteral("SocketService.pttError"));
    });
    socket->on(QStringLiteral("ptt-link-quality"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onPeerLinkQuality(ackBody(args)); }, QStringLiteral("SocketService.linkQuality"));
    });
    _bindLeavingHandlers(socket);
}

void SocketService::_onSocketConnected(socketio::Socket *socket)
{
    if (socket != _socket)
        return;
    VoiceTrace::event(QStringLiteral("signaling.connected"),
        { { QStringLiteral("socket_id"), socket->id() }, { QStringLiteral("was_reconnect"), _isReconnecting } });
    // Cleared here already, since the coroutine waiting in _connect resumes later from the event
    // loop.
    _connectAttemptInFlight = false;
    _networkRecoveryRunning = false;
    _guardrails.recordReconnectSucceeded();
    _neighbours->flushPendingSosEvents();
    // Only the channel session drives the account live link: a call's socket leaves it alone.
    if (!isCallMode()) {
        _neighbours->accountLinkYield();
        // Remembered so that _handBackAccountLink returns the link exactly when this session took
        // it.
        _accountLinkYielded = true;
    }
    // Reset only after the trace above has recorded whether this was a reconnect.
    _isReconnecting = false;
    if (_sosAwaitsSignal)
        _scheduleSosSignalRetry();
}

void SocketService::_onSocketDisconnected(socketio::Socket *socket, const QString &reason)
{
    if (socket != _socket)
        return;
    VoiceTrace::event(QStringLiteral("signaling.disconnected"), { { QStringLiteral("reason"), reason } });
    // The account link is returned before recovery begins, so live events have a carrier while the
    // channel is down.
    _handBackAccountLink();
    _handleUnexpectedDisconnect();
}

void SocketService::_handleRtcSignalingFailure(const QVariant &error)
{
    const auto classification = CustomerErrorClassification::fromRtcSignalingError(error);
    // An unavailable service says nothing about the admission, so token, media and room all stay
    // for another try.
    if (classification.state == CustomerErrorState::serviceUnavailable)
        return;
    // Detached because this runs inside a socket callback that cannot wait; the clearing uses
    // nothing but the store.
    startDetached(_clearRtcAdmission(), QStringLiteral("SocketService.clearRtcAdmission"));
    _closeChannelMediaState(true);
    _joinedRoom.reset();
    _joinedName.reset();
    _joinRequestInFlight = false;
    // Only a final or policy refusal is shown as a denied floor; other failures just close the
    // media and raise the notice.
    if (classification.terminal || classification.userState == CustomerUserState::policyDenied) {
        const QVariantMap denial { { QStringLiteral("status"), QStringLiteral("denied") },
            { QStringLiteral("reason_code"), classification.code } };
        _publishFloorState(
            PttFloorControlState::fromPressAck(denial, std::nullopt, std::nullopt, std::nullopt).copyWith(std::nullopt, true));
    }
    // Not about the connection, so it appears even while quality is online, and it is not held
    // back by the quiet period.
    _emitGuardrailNotice(classification.code, classification.message, false, false);
}

// --- requests --------------------------------------------------------------------------------

void SocketService::_settle(const std::shared_ptr<Pending> &pending)
{
    // Cancelling the limit here keeps a settled wait from leaving a timer running.
    if (pending->timer) {
        _clock.cancel(pending->timer);
        pending->timer = 0;
    }
    // The handle is taken out before posting, so a second settle cannot resume it again. With no
    // waiter yet, nothing is posted and await_ready sees the outcome instead. Posting to the
    // application object rather than the service lets the coroutine finish even if the service is
    // destroyed first.
    if (auto handle = std::exchange(pending->waiter, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void SocketService::_sendSettling(
    const QString &event, const QJsonObject &payload, const AckCallback &ackCallback, const std::shared_ptr<Pending> &pending)
{
    std::weak_ptr<Pending> weak = pending;
    // Without a socket nothing is sent, yet the timer below is still armed, so the caller gets a
    // time-out instead of waiting forever.
    if (_socket) {
        _socket->emitEvent(event, QJsonArray { payload }, [this, weak, event, ackCallback](const QJsonArray &args) {
            auto p = weak.lock();
            if (!p || p->done()) {
                // The request already failed: what the acknowledgement says changes nothing now.
                VoiceTrace::event(QStringLiteral("socket.late_ack"), { { QStringLiteral("event"), event } });
                return;
            }
            const QJsonValue body = ackBody(args);
            // The callback sees the body before the waiting coroutine does, and an exception in it
            // stays inside the guarded zone.
            if (ackCallback)
                GuardedZone::run([&] { ackCallback(body); }, QStringLiteral("SocketService.ack"));
            // Tested again because the callback may itself have ended the wait, for example by
            // closing the session.
            if (p->done())
                return;
            p->outcome = Pending::Outcome::answered;
            p->body = body;
            _settle(p);
        });
    }
    pending->timer = _clock.schedule(requestLimitMs, this, [this, weak] {
        if (auto p = weak.lock(); p && !p->done()) {
            p->outcome = Pending::Outcome::timedOut;
            _settle(p);
        }
    });
}

// Has three endings: the body when answered, nullopt when the service ended, and TimeoutException
// at the limit. Arguments are taken by value because a coroutine can outlive its caller's
// variables.
QCoro::Task<std::optional<QJsonValue>> SocketService::_emitWithTimeout(QString event, QJsonObject payload, AckCallback ackCallback)
{
    const auto guard = _lifetime.guard();
    auto pending = std::make_shared<Pending>();
    // Listed so that _endAllWaiters can release the request; it is removed again once answered or
    // timed out.
    _pendingAcks.append(pending);
    _sendSettling(event, payload, ackCallback, pending);

    // A named awaiter: GCC 12 may destroy a temporary one of a co_await twice.
    Pending::Awaiter awaiter { pending };
    co_await awaiter;
    if (!guard || pending->outcome == Pending::Outcome::disposed)
        co_return std::nullopt;
    _pendingAcks.removeOne(pending);
    if (pending->outcome == Pending::Outcome::timedOut)
        throw TimeoutException(requestLimitMs, QStringLiteral("Socket response timed out"));
    co_return pending->body;
}

// Reports only whether the request was acknowledged with something; the content reaches the caller
// through ackCallback. False also covers a closed service and a missing connection, and those two
// raise no notice.
QCoro::Task<bool> SocketService::socketRequestWithTimeout(QString event, QJsonObject payload, AckCallback ackCallback)
{
    const auto guard = _lifetime.guard();
    if (_disposed)
        co_return false;
    _setLoading(true);
    if (!isConnected()) {
        _setLoading(false);
        co_return false;
    }
    bool timedOut = false;
    bool failed = false;
    try {
        const auto body = co_await _emitWithTimeout(event, payload, ackCallback);
        if (!guard)
            co_return false;
        // A null acknowledgement says nothing: it counts as a time-out.
        if (!body || body->isNull() || body->isUndefined())
            failed = timedOut = true;
    } catch (const TimeoutException &) {
        // With the service gone, neither the loading flag nor the guardrails may be touched, so
        // the coroutine just ends.
        if (!guard)
            co_return false;
        failed = timedOut = true;
    } catch (...) {
        if (!guard)
            co_return false;
        failed = true;
    }
    if (!failed) {
        _guardrails.recordSocketRequestSucceeded();
        _setLoading(false);
        co_return true;
    }
    // Recorded before the notice, since _emitGuardrailNotice reads the quality and stays silent
    // while it is online.
    _guardrails.recordSocketRequestFailed(timedOut);
    _emitGuardrailNotice(
        timedOut ? QStringLiteral("socket_request_timeout") : QStringLiteral("socket_request_failed"), lowConnectivityMessage, true);
    _setLoading(false);
    co_return false;
}

// Like socketRequestWithTimeout but hands back the body; nullopt stands for each way of failing.
QCoro::Task<std::optional<QJsonValue>> SocketService::_socketRequestResponseWithTimeout(QString event, QJsonObject payload)
{
    const auto guard = _lifetime.guard();
    if (_disposed)
        co_return std::nullopt;
    _setLoading(true);
    if (!isConnected()) {
        _setLoading(false);
        co_return std::nullopt;
    }
    std::optional<QJsonValue> body;
    bool timedOut = false;
    try {
        body = co_await _emitWithTimeout(event, payload, {});
        if (!guard)
            co_return std::nullopt;
    } catch (const TimeoutException &) {
        if (!guard)
            co_return std::nullopt;
        timedOut = true;
    } catch (...) {
        if (!guard)
            co_return std::nullopt;
    }
    // Tests whether there is a body, not what it holds: a null acknowledgement counts as success
    // here and is returned, unlike in socketRequestWithTimeout.
    if (body) {
        _guardrails.recordSocketRequestSucceeded();
        _setLoading(false);
        co_return body;
    }
    _guardrails.recordSocketRequestFailed(timedOut);
    _emitGuardrailNotice(
        timedOut ? QStringLiteral("socket_request_timeout") : QStringLiteral("socket_request_failed"), lowConnectivityMessage, true);
    _setLoading(false);
    co_return std::nullopt;
}

// Sends without tracking delivery. When disconnected the message is dropped and a failure
// recorded; the caller is not told.
void SocketService::socketEmitNoAck(const QJsonObject &payload)
{
    if (!isConnected()) {
        _guardrails.recordSocketRequestFailed(false);
        return;
    }
    _socket->emitEvent(kPrivateMessageEvent, QJsonArray { payload });
}

void SocketService::_emitGuardrailNotice(const QString &code, const QString &message, bool aboutConnection, bool throttle, bool urgent)
{
    // Urgent skips the user's warning setting and the quiet period, but not the disposed test or
    // the online test below.
    if (_disposed || (!urgent && !_prefs.getBoolValue(PttSessionKeys::connectionWarnings, true)))
        return;
    const ClientConnectivityQuality quality = _guardrails.quality();
    if (aboutConnection && quality == ClientConnectivityQuality::online)
        return;
    const QDateTime now = _clock.nowUtc();
    if (throttle && !urgent) {
        // Connection notices are keyed by their text, so a time-out and a failure that both show
        // lowConnectivityMessage share one quiet period. Others are keyed by code.
        const QString key = aboutConnection ? message : code;
        const qint64 quietMs = aboutConnection ? connectionNoticeQuietMs : otherNoticeQuietMs;
        const QDateTime last = _noticeShownAt.value(key);
        // With a quiet period of 5000 ms, a repeat after 4999 ms is dropped and one after 5000 ms
        // is shown.
        if (last.isValid() && last.msecsTo(now) < quietMs)
            return;
        _noticeShownAt.insert(key, now);
    }
    // Stored for unthrottled notices too, so one shown now also delays a later throttled notice
    // with the same code.
    _noticeShownAt.insert(code, now);
    Q_EMIT guardrailNotice(ClientGuardrailNotice { message, quality });
}

// Asking has a side effect: a refusal also raises a throttled notice, with the general text unless
// the caller supplies its own.
bool SocketService::_allowsCustomerFeature(CustomerFeature feature, const std::optional<QString> &noticeMessage, bool urgentNotice)
{
    // The policy is read afresh on each call, so a stored change applies from the next question
    // on.
    const auto decision = CustomerFeaturePolicySnapshot::fromPrefs(_prefs, _clock.now()).decision(feature);
    if (decision.allowed)
        return true;
    _emitGuardrailNotice(decision.reason, noticeMessage.value_or(featureDisabledMessage), false, true, urgentNotice);
    return false;
}

// --- waits -----------------------------------------------------------------------------------

void SocketService::_answerAfter(qint64 ms, const std::shared_ptr<Pending> &pending)
{
    std::weak_ptr<Pending> weak = pending;
    pending->timer = _clock.schedule(ms, this, [weak] {
        auto p = weak.lock();
        if (!p || p->done())
            return;
        // The timer has fired, so its id is cleared and no later step tries to cancel it.
        p->timer = 0;
        p->outcome = Pending::Outcome::answered;
        if (auto handle = std::exchange(p->waiter, {}))
            handle.resume();
    });
}

QCoro::Task<> SocketService::_sleep(qint64 ms)
{
    // After disposal no new wait is registered, as _endAllWaiters may already have run.
    if (_disposed)
        co_return;
    const auto guard = _lifetime.guard();
    auto pending = std::make_shared<Pending>();
    // Being listed lets _endAllWaiters cut the sleep short, so a return does not prove that the
    // time has passed; callers check their own state afterwards.
    _pendingAcks.append(pending);
    _answerAfter(ms, pending);
    // A named awaiter: GCC 12 may destroy a temporary one of a co_await twice.
    Pending::Awaiter awaiter { pending };
    co_await awaiter;
    if (guard)
        _pendingAcks.removeOne(pending);
}

void SocketService::_endWaitingConnect()
{
    // Taking the wait out of the member first means a second call finds nothing to end. The
    // connect coroutine then returns without an error.
    if (auto pending = std::exchange(_connectPending, nullptr); pending && !pending->done()) {
        pending->outcome = Pending::Outcome::disposed;
        _settle(pending);
    }
}

void SocketService::_endAllWaiters()
{
    // Moved into a local list first, so changes to _pendingAcks cannot disturb the loop.
    auto waiting = std::move(_pendingAcks);
    _pendingAcks.clear();
    if (_connectPending)
        waiting.append(std::exchange(_connectPending, nullptr));
    for (const auto &pending : waiting) {
        // Already settled with its resumption arranged: it keeps its outcome and must not be
        // resumed twice.
        if (pending->done() && !pending->waiter)
            continue;
        // The outcome is set before _settle, so the resumed coroutine reads disposed and leaves
        // without using the service.
        pending->outcome = Pending::Outcome::disposed;
        _settle(pending);
    }
}

} // namespace zelmor
