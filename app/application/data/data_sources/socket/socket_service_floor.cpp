// Floor control: the user's press and release as acknowledged requests, the server's floor
// events with their room and generation checks, and whether each one is about the user.

#include "application/data/data_sources/socket/socket_service.h"

#include "core/benchmark/ptt_latency_benchmark.h"
#include "core/di/service_locator.h"
#include "core/helper/json_text.h"
#include "core/network/http_client.h"
#include "core/ptt/channel_state_reconciliation.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/voice/voice_lifecycle.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "socketio/socket.h"

#include <QJsonArray>

namespace zelmor {

namespace {

const QString pressEvent = QStringLiteral("user-pushed-ptt-button");
const QString releaseEvent = QStringLiteral("user-released-ptt-button");

// An event sent without arguments becomes null, which the handlers below treat as a payload that
// is not an object.
QJsonValue firstArg(const QJsonArray &args)
{
    return args.isEmpty() ? QJsonValue(QJsonValue::Null) : args.first();
}

// Two spellings of the key are accepted. "socket_id" wins, and "socketId" is read only when the
// first is missing or blank after trimming.
QString speakerSocketId(const QJsonValue &payload)
{
    const QJsonObject map = payload.toObject();
    const QString id = jsonScalarText(map.value(QStringLiteral("socket_id"))).trimmed();
    return id.isEmpty() ? jsonScalarText(map.value(QStringLiteral("socketId"))).trimmed() : id;
}

// A timed-out request and an answer that has no text form both come out as an empty string, so the
// trace also carries its own timed_out flag.
QString answerText(const std::optional<QJsonValue> &answer)
{
    return answer ? jsonValueText(*answer).value_or(QString()) : QString();
}

bool isOneOf(PttFloorStatus status, std::initializer_list<PttFloorStatus> statuses)
{
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

} // namespace

QString SocketService::_newFloorRequestId() const
{
    // Wall time carries milliseconds only; the monotonic clock gives the microseconds.
    return QStringLiteral("floor-") + QString::number(_clock.nowUtc().toMSecsSinceEpoch() * 1000 + _clock.monotonicUs() % 1000);
}

// --- press and release -----------------------------------------------------------------------

QCoro::Task<> SocketService::push(QString room, QString name)
{
    // Taken before the first suspension. After each co_await below the guard is tested before any
    // member is touched, because the service may have been torn down during the wait.
    const auto guard = _lifetime.guard();
    _traceVoice(QStringLiteral("floor.pressed"),
        { { QStringLiteral("floor_status"), pttFloorStatusName(_floorState.status()) },
            { QStringLiteral("floor_is_mine"), _floorState.local() } });
    // A missing feature leaves only a trace. The floor state stays as it was, unlike the refusals
    // below, which publish a new state for listeners.
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt)) {
        VoiceTrace::event(QStringLiteral("floor.press_refused"), { { QStringLiteral("why"), QStringLiteral("feature_denied") } });
        co_return;
    }
    const QString effectiveRoom = _effectiveRoom(room);
    const QString effectiveName = _effectiveName(name);
    if (effectiveRoom.isEmpty() || effectiveName.isEmpty()) {
        const QVariantMap denied { { QStringLiteral("status"), QStringLiteral("denied") },
            { QStringLiteral("reason_code"), QStringLiteral("missing_joined_channel") } };
        // The arguments of copyWith go by position: priority, whether the state is about the user,
        // the user's own talk priority, then the name. Here only the second is set, marking the
        // refusal as the user's own.
        _publishFloorState(PttFloorControlState::fromRemoteEvent(denied, PttFloorStatus::denied).copyWith(std::nullopt, true));
        // Channel scope is false only here, since this refusal comes precisely from having no
        // channel to attach the record to.
        _recordAuditAction(
            ClientAuditActionCategory::pttDenied, false, ClientAuditActionOutcome::denied, QStringLiteral("missing_joined_channel"));
        co_return;
    }
    const CustomerFeatureDecision decision = _pttTransmitDecisionForJoinedChannel(effectiveRoom);
    if (!decision.allowed) {
        const QVariantMap denied { { QStringLiteral("status"), QStringLiteral("denied") }, { QStringLiteral("room"), effectiveRoom },
            { QStringLiteral("name"), effectiveName }, { QStringLiteral("reason_code"), decision.reason } };
        _publishFloorState(PttFloorControlState::fromRemoteEvent(denied, PttFloorStatus::denied).copyWith(std::nullopt, true));
        _recordAuditAction(ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied, decision.reason);
        co_return;
    }
    // Listeners see a reconnecting state instead of a denial, while the audit still counts the
    // press as denied. Nothing is queued, so the user has to press again once connected.
    if (!isConnected()) {
        _publishFloorState(PttFloorControlState::reconnecting(effectiveName, QStringLiteral("socket_not_connected"), effectiveRoom));
        _recordAuditAction(
            ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied, QStringLiteral("socket_not_connected"));
        co_return;
    }
    // A repeated press must not open a second request over a live one. Denied, busy and timeout
    // are left out of the list, so a press after any of those goes through as a new attempt.
    if (_floorState.local() && isOneOf(_floorState.status(), { PttFloorStatus::requesting, PttFloorStatus::granted })) {
        VoiceTrace::event(QStringLiteral("floor.press_refused"),
            { { QStringLiteral("why"), QStringLiteral("already_") + pttFloorStatusName(_floorState.status()) } });
        co_return;
    }

    // Capture is prepared while the request travels. It runs detached, so a slow microphone start
    // does not delay the request, and nothing below waits for its result.
    startDetached(ensureVoiceCaptureReady(), QStringLiteral("SocketService.pressCapture"));
    const QDateTime started = _latency->markStart();
    const QString requestId = _newFloorRequestId();
    // Published before the wait so that a release() arriving meanwhile finds a live request of the
    // user's and can reuse its id.
    _publishFloorState(PttFloorControlState::requesting(effectiveName, requestId, effectiveRoom));
    _traceVoice(
        QStringLiteral("floor.press_sent"), { { QStringLiteral("request_id"), requestId }, { QStringLiteral("room"), effectiveRoom } });

    const QJsonObject request { { QStringLiteral("room"), effectiveRoom }, { QStringLiteral("name"), effectiveName },
        { QStringLiteral("request_id"), requestId }, { QStringLiteral("action"), QStringLiteral("press") } };
    // Ids in _pressesOut are presses still waiting for an answer. The insert must come before the
    // co_await, because release() marks a press as let go only if it finds the id here.
    _pressesOut.insert(requestId);
    const std::optional<QJsonValue> answer = co_await _socketRequestResponseWithTimeout(pressEvent, request);
    if (!guard)
        co_return;
    // Leaving _pressesOut first closes the window in which release() can mark this press. The
    // remove on _pressesLetGo then both reads the mark and clears it, so neither set keeps an id
    // after its answer or timeout.
    _pressesOut.remove(requestId);
    const bool letGo = _pressesLetGo.remove(requestId);
    VoiceTrace::event(QStringLiteral("floor.press_answered"),
        { { QStringLiteral("request_id"), requestId }, { QStringLiteral("timed_out"), !answer },
            { QStringLiteral("answer"), answerText(answer) }, { QStringLiteral("let_go"), letGo } });
    if (letGo) {
        // Off the air whatever the answer. A floor granted anyway is given back, unless a newer
        // press has taken over since (its own request stands on the server).
        stopRecord();
        // The answer is parsed only to learn whether the server granted the floor. A timeout or a
        // non-object answer counts as not granted, so there is nothing to give back.
        const bool granted = answer && answer->isObject()
            && PttFloorControlState::fromPressAck(answer->toVariant(), effectiveName, requestId, effectiveRoom).status()
                == PttFloorStatus::granted;
        if (!granted || _floorState.requestId() != requestId)
            co_return;
        // The floor id is first learned from this answer, so the request release() sent earlier
        // could not have carried it. This second release names the floor explicitly when the
        // server supplied an id.
        const QString grantedFloor = jsonScalarText(answer->toObject().value(QStringLiteral("floor_id"))).trimmed();
        QJsonObject giveBack { { QStringLiteral("room"), effectiveRoom }, { QStringLiteral("name"), effectiveName },
            { QStringLiteral("request_id"), requestId }, { QStringLiteral("action"), QStringLiteral("release") } };
        if (!grantedFloor.isEmpty())
            giveBack.insert(QStringLiteral("floor_id"), grantedFloor);
        _traceVoice(QStringLiteral("floor.release_sent"),
            { { QStringLiteral("request_id"), requestId }, { QStringLiteral("floor_id"), grantedFloor },
                { QStringLiteral("why"), QStringLiteral("granted_after_release") } });
        const std::optional<QJsonValue> released = co_await _socketRequestResponseWithTimeout(releaseEvent, giveBack);
        // Checked again because a newer press may have started during this second wait, and its
        // state must not be overwritten by the outcome of the old one.
        if (!guard || _floorState.requestId() != requestId)
            co_return;
        // A missing answer is turned into an acknowledgement with status timeout, so both outcomes
        // go through the same parser.
        const QVariant releaseAnswer = released ? released->toVariant()
                                                : QVariant(QVariantMap { { QStringLiteral("status"), QStringLiteral("timeout") },
                                                    { QStringLiteral("reason_code"), QStringLiteral("floor_release_timeout") } });
        _publishFloorState(PttFloorControlState::fromReleaseAck(releaseAnswer, effectiveName, requestId, effectiveRoom));
        co_return;
    }

    PttFloorControlState next;
    if (!answer) {
        // The timeout is written as if the server had answered it, which gives it a status and a
        // reason code through the same path as a real acknowledgement.
        const QVariantMap timedOut { { QStringLiteral("status"), QStringLiteral("timeout") }, { QStringLiteral("room"), effectiveRoom },
            { QStringLiteral("name"), effectiveName }, { QStringLiteral("request_id"), requestId },
            { QStringLiteral("reason_code"), QStringLiteral("floor_press_timeout") } };
        next = PttFloorControlState::fromPressAck(timedOut, effectiveName, requestId, effectiveRoom);
    } else {
        next = PttFloorControlState::fromPressAck(answer->toVariant(), effectiveName, requestId, effectiveRoom);
    }
    const bool mapAnswer = answer && answer->isObject();
    if (mapAnswer && next.status() == PttFloorStatus::granted) {
        const QString floorId = jsonScalarText(answer->toObject().value(QStringLiteral("floor_id"))).trimmed();
        // Kept for release(), which sends it back. A blank id is stored as nullopt so that the
        // field is left out of that request instead of being sent empty.
        _floorId = floorId.isEmpty() ? std::nullopt : std::optional<QString>(floorId);
        // Called for its side effect: it moves _floorGeneration up to the one in the grant, so
        // that later events can be judged against it. The returned verdict is not used, and the
        // grant stands either way.
        _floorEventIsCurrent(*answer);
    } else {
        _floorId.reset();
    }
    if (mapAnswer && answer->toObject().value(QStringLiteral("rejoin_required")).toBool()) {
        VoiceTrace::event(QStringLiteral("floor.press_needs_the_channel"),
            { { QStringLiteral("error"), jsonScalarText(answer->toObject().value(QStringLiteral("error"))) },
                { QStringLiteral("phase"), voicePhaseName(_voice->phase()) } });
        // A join already progressing is left to finish, and a user who is leaving is not pulled
        // back in. Otherwise the phase moves to recovering before the rejoin starts.
        if (!_voice->isProgressing() && _voice->phase() != VoicePhase::leaving) {
            _voice->_move(
                VoicePhase::recovering, QStringLiteral("press"), QStringLiteral("the service says this device is not in the channel"));
            _rejoinAfterMediaLoss();
        }
    }
    // This is the one place in these methods that starts recording, and it needs a granted answer
    // to a press that was not let go. Every other outcome stops it, including a timeout.
    if (next.status() == PttFloorStatus::granted)
        startRecord();
    else
        stopRecord();
    _publishFloorState(next);
    // Busy and timeout are audited as denials too. Without a reason code from the server, the
    // status name serves as the reason.
    if (isOneOf(next.status(), { PttFloorStatus::denied, PttFloorStatus::busy, PttFloorStatus::timeout }))
        _recordAuditAction(ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied,
            next.reasonCode().value_or(pttFloorStatusName(next.status())));
    // Reached only by presses that were answered or timed out while still held. Early refusals and
    // presses let go in the meantime record no latency sample here.
    _latency->recordElapsed(started, next.status() == PttFloorStatus::granted);
}

QCoro::Task<> SocketService::release(QString room, QString name)
{
    const auto guard = _lifetime.guard();
    // Off the air first, whatever else happens.
    const QString effectiveRoom = _effectiveRoom(room);
    const QString effectiveName = _effectiveName(name);
    stopRecord();
    // Timeout counts as alive because the server may have granted the floor even though its answer
    // never arrived. The local check keeps a release from touching a floor held by someone else.
    const bool requestAlive = _floorState.local()
        && isOneOf(_floorState.status(), { PttFloorStatus::requesting, PttFloorStatus::granted, PttFloorStatus::timeout });
    if (!requestAlive) {
        // Only the feature switch is asked here: a request that is alive is always given back,
        // or the server keeps the floor and the channel stays blocked.
        if (_allowsCustomerFeature(CustomerFeature::webrtcPtt))
            VoiceTrace::event(QStringLiteral("floor.release_withheld"),
                { { QStringLiteral("floor_status"), pttFloorStatusName(_floorState.status()) },
                    { QStringLiteral("floor_is_mine"), _floorState.local() } });
        co_return;
    }
    const QDateTime started = _latency->markStart();
    // The release carries the id of the press it ends, which is also the key push() uses in its
    // two sets. A new id is made only when the state has none.
    const QString requestId = _floorState.requestId().value_or(QString()).isEmpty() ? _newFloorRequestId() : *_floorState.requestId();
    // If the button is let go after 100 ms and the grant arrives at 150 ms, this mark makes push()
    // stay off the air and give the floor back. The release below is still sent at once, without
    // waiting for the press answer.
    if (_pressesOut.contains(requestId))
        _pressesLetGo.insert(requestId);
    // Taken and cleared in one step before the wait. A second release then cannot send the same id
    // again, and an id stored by a newer press during the wait is not wiped afterwards.
    const std::optional<QString> floorId = std::exchange(_floorId, std::nullopt);
    _traceVoice(QStringLiteral("floor.release_sent"),
        { { QStringLiteral("request_id"), requestId }, { QStringLiteral("floor_id"), floorId.value_or(QString()) } });
    QJsonObject request { { QStringLiteral("room"), effectiveRoom }, { QStringLiteral("name"), effectiveName },
        { QStringLiteral("request_id"), requestId }, { QStringLiteral("action"), QStringLiteral("release") } };
    if (floorId)
        request.insert(QStringLiteral("floor_id"), *floorId);
    const std::optional<QJsonValue> answer = co_await _socketRequestResponseWithTimeout(releaseEvent, request);
    if (!guard)
        co_return;
    PttFloorControlState next;
    if (!answer) {
        const QVariantMap timedOut { { QStringLiteral("status"), QStringLiteral("timeout") }, { QStringLiteral("room"), effectiveRoom },
            { QStringLiteral("name"), effectiveName }, { QStringLiteral("request_id"), requestId },
            { QStringLiteral("reason_code"), QStringLiteral("floor_release_timeout") } };
        next = PttFloorControlState::fromReleaseAck(timedOut, effectiveName, requestId, effectiveRoom);
    } else {
        next = PttFloorControlState::fromReleaseAck(answer->toVariant(), effectiveName, requestId, effectiveRoom);
    }
    _publishFloorState(next);
    // Idle counts as success along with released, since in both cases the user no longer holds the
    // floor.
    _latency->recordElapsed(started, isOneOf(next.status(), { PttFloorStatus::released, PttFloorStatus::idle }));
}

// --- the server's floor events ---------------------------------------------------------------

void SocketService::_bindFloorHandlers(socketio::Socket *socket)
{
    // The press and release names serve both directions: the client sends them as requests, and
    // the server delivers them as events about a speaker.
    for (const QString &event : { QStringLiteral("ptt-floor-granted"), QStringLiteral("ptt-floor-busy"), QStringLiteral("ptt-floor-denied"),
             QStringLiteral("ptt-floor-released"), QStringLiteral("ptt-floor-taken"), pressEvent, releaseEvent,
             QStringLiteral("ptt-standing-changed") }) {
        // The event name is captured by value because the handler outlives the loop variable.
        socket->on(event, [this, event](const QJsonArray &args) {
            GuardedZone::run([&] { _onFloorSocketEvent(event, firstArg(args)); }, QStringLiteral("SocketService.floor"));
        });
    }
}

void SocketService::_onFloorSocketEvent(const QString &event, const QJsonValue &payload)
{
    if (event == QStringLiteral("ptt-floor-granted") || event == QStringLiteral("ptt-floor-busy")
        || event == QStringLiteral("ptt-floor-denied")) {
        if (!_acceptRoomScopedPayload(payload))
            return;
        // The status implied by the event name is handed on as the fallback for reading the
        // payload. These three events pass the room check alone and do not consult the generation.
        const PttFloorStatus fallback = event.endsWith(QStringLiteral("granted")) ? PttFloorStatus::granted
            : event.endsWith(QStringLiteral("busy"))                              ? PttFloorStatus::busy
                                                                                  : PttFloorStatus::denied;
        // A granted event only tells who holds the floor; only my press answer puts me on air.
        _handleFloorEvent(payload, fallback);
    } else if (event == QStringLiteral("ptt-floor-released")) {
        // The generation is remembered even when the room check then drops the event.
        if (_floorEventIsCurrent(payload) && _acceptRoomScopedPayload(payload))
            _handleFloorEvent(payload, PttFloorStatus::released);
    } else if (event == QStringLiteral("ptt-floor-taken")) {
        // Forgetting the floor id here and stopping the recording below do not depend on the room
        // check. Even when the payload is dropped, the user goes off the air.
        _floorId.reset();
        if (_acceptRoomScopedPayload(payload))
            _handleFloorEvent(payload, PttFloorStatus::released);
        stopRecord();
    } else if (event == pressEvent) {
        _onRemotePress(payload);
    } else if (event == releaseEvent) {
        _onRemoteRelease(payload);
    } else if (event == QStringLiteral("ptt-standing-changed")) {
        _onStandingChanged(payload);
    }
}

void SocketService::_handleFloorEvent(const QJsonValue &payload, PttFloorStatus fallback)
{
    const PttFloorControlState state = _withLocalFloorHint(PttFloorControlState::fromRemoteEvent(payload.toVariant(), fallback), payload);
    // A granted state neither starts nor stops recording here. Any other status stops it, before
    // listeners are told.
    if (state.status() != PttFloorStatus::granted)
        stopRecord();
    _publishFloorState(state);
    if (state.status() == PttFloorStatus::denied)
        _recordAuditAction(ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied,
            state.reasonCode().value_or(QStringLiteral("ptt_floor_denied")));
}

void SocketService::_onRemotePress(const QJsonValue &payload)
{
    // The room is checked first, so a press from another room is dropped without moving the
    // generation. The ptt-floor-released branch uses the opposite order.
    if (!_acceptRoomScopedPayload(payload) || !_floorEventIsCurrent(payload))
        return;
    PttFloorControlState state = PttFloorControlState::fromRemoteEvent(payload.toVariant(), PttFloorStatus::granted);
    if (payload.isObject())
        state = state.copyWith(readTalkPriority(payload.toObject().value(QStringLiteral("priority")).toVariant()));
    state = _withLocalFloorHint(state, payload);
    _publishFloorState(state);
    if (payload.isObject()) {
        const QJsonValue speaker = payload.toObject().value(QStringLiteral("socket_id"));
        // The watch is started even when the payload names no speaker as a string; it then gets
        // nullopt.
        _watchThatWeCanHear(speaker.isString() ? std::optional<QString>(speaker.toString()) : std::nullopt);
    }
    _latency->recordInstant(PttLatencyBenchmarkEvent::remotePressObserved);
    Q_EMIT pushPtt(ProducerInfo { state.room(), state.name() });
}

void SocketService::_onRemoteRelease(const QJsonValue &payload)
{
    if (!_acceptRoomScopedPayload(payload) || !_floorEventIsCurrent(payload))
        return;
    const PttFloorControlState state
        = _withLocalFloorHint(PttFloorControlState::fromRemoteEvent(payload.toVariant(), PttFloorStatus::released), payload);
    // Unlike the ptt-floor-released path, this handler does not call stopRecord() itself. The
    // state is published before the signal goes out.
    _publishFloorState(state);
    _latency->recordInstant(PttLatencyBenchmarkEvent::remoteReleaseObserved);
    Q_EMIT releasePtt(ProducerInfo { state.room(), state.name() });
}

void SocketService::_onStandingChanged(const QJsonValue &payload)
{
    const QJsonObject map = payload.toObject();
    // A missing or null priority means no news, so the last known value is kept instead of being
    // reset.
    if (!payload.isObject() || !map.contains(QStringLiteral("my_priority")) || map.value(QStringLiteral("my_priority")).isNull())
        return;
    _myTalkPriority = readTalkPriority(map.value(QStringLiteral("my_priority")).toVariant());
    // Only the user's own priority changes; status, holder and request id must survive, so the
    // state is edited in place. After disposal the fields are still updated but no signal is
    // emitted.
    _floorState = _floorState.copyWith(std::nullopt, std::nullopt, _myTalkPriority);
    if (!_disposed)
        Q_EMIT floorControl(_floorState);
}

// --- about the user? --------------------------------------------------------------------------

PttFloorControlState SocketService::_namedFromRoster(const PttFloorControlState &state, const QJsonValue &payload) const
{
    // The name is sought in order: the one already in the state, the nested payload object, then
    // the participant list by socket id. If none gives a name, the state is returned unchanged.
    if (!state.name().value_or(QString()).trimmed().isEmpty() || !payload.isObject())
        return state;
    const QJsonObject map = payload.toObject();
    const QString nested = jsonScalarText(map.value(QStringLiteral("payload")).toObject().value(QStringLiteral("name"))).trimmed();
    if (!nested.isEmpty())
        return state.copyWith(std::nullopt, std::nullopt, std::nullopt, nested);
    const QString socketId = speakerSocketId(payload);
    if (socketId.isEmpty())
        return state;
    for (const Participant &participant : _participants) {
        if (participant.socketId.value_or(QString()) == socketId) {
            const QString name = participant.name.value_or(QString()).trimmed();
            // The first participant with this socket id settles the search, even when that entry
            // has no name.
            return name.isEmpty() ? state : state.copyWith(std::nullopt, std::nullopt, std::nullopt, name);
        }
    }
    return state;
}

PttFloorControlState SocketService::_withLocalFloorHint(const PttFloorControlState &incoming, const QJsonValue &payload) const
{
    const PttFloorControlState state = _namedFromRoster(incoming, payload);
    if (state.local())
        return state;
    // The live socket id is preferred. The one stored in the session stands in while the socket
    // has none.
    const QString mine
        = socketId().value_or(QString()).trimmed().isEmpty() ? _sessionText(PttSessionKeys::socketId).trimmed() : socketId()->trimmed();
    const QString holder = state.holderSocketId().value_or(QString()).trimmed();
    // When both ids are known, their comparison is final in both directions: mine "a1" against
    // holder "b2" gives false, and the request id below is not consulted.
    if (!mine.isEmpty() && !holder.isEmpty())
        return state.copyWith(std::nullopt, mine == holder);
    const QString myRequest = _floorState.requestId().value_or(QString()).trimmed();
    // The check for an empty id matters: without it, an event lacking a request id would match a
    // user with no request and be taken as the user's own.
    if (!myRequest.isEmpty() && state.requestId().value_or(QString()).trimmed() == myRequest)
        return state.copyWith(std::nullopt, true);
    // Names are not unique: another person with my display name is not me.
    return state;
}

bool SocketService::_floorEventIsCurrent(const QJsonValue &payload)
{
    if (!payload.isObject())
        return true;
    // This is a check that also writes. An accepted payload replaces the remembered generation, so
    // where the call stands among other checks decides which events can move it. A payload that is
    // not an object has no generation and passes above.
    const std::optional<qint64> kept
        = acceptedFloorGeneration(payload.toObject().value(QStringLiteral("floor_generation")).toVariant(), _floorGeneration);
    if (!kept)
        return false;
    _floorGeneration = int(*kept);
    return true;
}

void SocketService::_applyFloorHolderFromState(const QJsonValue &holder)
{
    const QJsonObject map = holder.toObject();
    const QString holderId = holder.isObject() ? jsonScalarText(map.value(QStringLiteral("socket_id"))).trimmed() : QString();
    if (!holderId.isEmpty()) {
        // The user's own floor is not rebuilt from a sync; push() and release() keep that state.
        if (holderId == socketId().value_or(QString()))
            return;
        // The same holder already shown as busy is not published again, so repeated syncs do not
        // produce repeated notifications.
        if (_floorState.status() == PttFloorStatus::busy && _floorState.holderSocketId().value_or(QString()) == holderId)
            return;
        // Only the update of the remembered generation is wanted here. The verdict is ignored, and
        // the holder is shown as busy regardless.
        _floorEventIsCurrent(holder);
        const QVariantMap busy { { QStringLiteral("status"), QStringLiteral("busy") },
            { QStringLiteral("room"), _mediaRoom.value_or(QString()) },
            { QStringLiteral("name"), jsonScalarText(map.value(QStringLiteral("name"))) },
            { QStringLiteral("reason_code"), QStringLiteral("floor_held_on_sync") }, { QStringLiteral("socket_id"), holderId },
            { QStringLiteral("because"), QStringLiteral("neither") } };
        _publishFloorState(PttFloorControlState::fromRemoteEvent(busy, PttFloorStatus::busy)
                               .copyWith(readTalkPriority(map.value(QStringLiteral("priority")).toVariant())));
        return;
    }
    // A sync that names no holder must not cancel a press in progress or a floor the user was
    // granted. Their own acknowledgements settle those.
    if (_floorState.local() && isOneOf(_floorState.status(), { PttFloorStatus::granted, PttFloorStatus::requesting }))
        return;
    if (_floorState.status() != PttFloorStatus::idle)
        _publishFloorState(PttFloorControlState());
}

// --- audit -----------------------------------------------------------------------------------

void SocketService::_recordAuditAction(ClientAuditActionCategory category, bool channelScope, ClientAuditActionOutcome outcome,
    const std::optional<QString> &reasonCode, const std::optional<QString> &trigger)
{
    ServiceLocator &locator = sl();
    // Without the registered client there is nothing to send with, so the action is dropped
    // silently and the floor logic carries on.
    if (!locator.isRegistered<HttpClient>(QStringLiteral("updateHttpClient")))
        return;
    // The reporter is chosen at first use and then kept: a registered one is shared, otherwise a
    // private one is built. A reporter registered later is not picked up.
    if (!_auditReporter) {
        _auditReporter = locator.isRegistered<ClientAuditActionReporter>()
            ? locator.get<ClientAuditActionReporter>()
            : std::make_shared<ClientAuditActionReporter>(locator.get<HttpClient>(QStringLiteral("updateHttpClient")), _prefs, _clock);
    }
    // Sent detached with errors ignored, so a slow or failing audit cannot hold up or break a
    // press or release.
    startDetachedIgnoringErrors(_auditReporter->record(category, outcome, trigger, reasonCode, channelScope));
}

} // namespace zelmor
