// Whisper: my whisper-open switch, whispering to one person outside the floor, hearing only the
// person who whispers to me, and the others' switches.
#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "core/helper/json_text.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/whisper_addressing.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "sfu/consumer.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "socketio/socket.h"

#include <QJsonArray>

namespace zelmor {

namespace {

// Each of these three names is used both ways: listened for in _bindWhisperSosAndTextHandlers and
// sent as a request, so changing one alters both directions.
const QString kWhispering = QStringLiteral("ptt-whispering");
const QString kEndWhispering = QStringLiteral("ptt-end-whispering");
const QString kWhisperStatus = QStringLiteral("ptt-whisper-status");
// Shown both when the server refuses a whisper and when it does not answer at all.
const QString kWhisperRefusedMessage = QStringLiteral("That person cannot be whispered to right now.");

// 24 polls of 250 ms make about 6 seconds, the longest _focusOnceConsumed waits for a consumer
// before it gives up.
constexpr int kFocusPolls = 24;
constexpr qint64 kFocusPollMs = 250;

// An event sent without arguments becomes JSON null, whose toObject() is empty, so the handlers
// see missing fields instead of reading past the end of the array.
QJsonValue firstArg(const QJsonArray &args)
{
    return args.isEmpty() ? QJsonValue(QJsonValue::Null) : args.first();
}

} // namespace

void SocketService::_bindWhisperSosAndTextHandlers(socketio::Socket *socket)
{
    // Serves the handlers that need nothing but the payload. The event name and the member pointer
    // are captured by value because the callback outlives this call.
    const auto bind = [this, socket](const QString &event, void (SocketService::*handler)(const QJsonValue &)) {
        socket->on(event, [this, event, handler](const QJsonArray &args) {
            GuardedZone::run([&] { (this->*handler)(firstArg(args)); }, QStringLiteral("SocketService.") + event);
        });
    };
    socket->on(QStringLiteral("ptt-message"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onIncomingText(firstArg(args), false); }, QStringLiteral("SocketService.ptt-message"));
    });
    // Shares its handler with "ptt-message"; the flag alone tells it that the text was private.
    socket->on(QStringLiteral("ptt-private-message"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onIncomingText(firstArg(args), true); }, QStringLiteral("SocketService.ptt-private-message"));
    });
    socket->on(QStringLiteral("ptt-speaker-status"), [this](const QJsonArray &args) {
        GuardedZone::run(
            [&] {
                Q_EMIT micStatus(MicStatusEvent { MicStatus::fromJson(firstArg(args).toObject().toVariantMap()), _participants });
            },
            QStringLiteral("SocketService.ptt-speaker-status"));
    });
    bind(kWhispering, &SocketService::_onWhispering);
    bind(kEndWhispering, &SocketService::_onEndWhispering);
    bind(QStringLiteral("ptt-start-sos"), &SocketService::_onStartSos);
    bind(QStringLiteral("ptt-end-sos"), &SocketService::_onEndSos);
    bind(QStringLiteral("user-location"), &SocketService::_onUserLocation);
    socket->on(kWhisperStatus, [this](const QJsonArray &args) {
        GuardedZone::run(
            [&] {
                if (!_disposed)
                    Q_EMIT whisperStatusChanged(
                        WhisperStatusEvent { WhisperStatusModel::fromJson(firstArg(args).toObject().toVariantMap()), _participants });
            },
            QStringLiteral("SocketService.ptt-whisper-status"));
    });
    socket->on(QStringLiteral("ptt-hand-status"), [this](const QJsonArray &args) {
        GuardedZone::run(
            [&] {
                if (!_disposed)
                    Q_EMIT handStatus(
                        HandStatusEvent { HandStatusMessage::fromJson(firstArg(args).toObject().toVariantMap()), _participants });
            },
            QStringLiteral("SocketService.ptt-hand-status"));
    });
    bind(QStringLiteral("ptt-reaction"), &SocketService::_onReaction);
    bind(QStringLiteral("ptt-listen-status"), &SocketService::_onListenStatus);
}

// --- my switch -------------------------------------------------------------------------------

QCoro::Task<> SocketService::whisper(bool open)
{
    // Taken before the wait and tested after it: once the service has gone, the coroutine must
    // stop before touching a member.
    const auto guard = _lifetime.guard();
    if (!_allowsCustomerFeature(CustomerFeature::whisper))
        co_return;
    // Set before the request, so _onWhispering follows the new switch at once: after
    // whisper(false) an incoming whisper is dropped even while the server's answer is still
    // pending.
    _whisperStatus = open;
    const QJsonObject payload { { QStringLiteral("room"), _sessionText(PttSessionKeys::roomName) },
        { QStringLiteral("socket_id"), _sessionText(PttSessionKeys::socketId) }, { QStringLiteral("status"), open } };
    co_await socketRequestWithTimeout(kWhisperStatus, payload);
    if (!guard)
        co_return;
    co_await publishOwnListenStatus();
}

// --- my whisper ------------------------------------------------------------------------------

void SocketService::pttWhispering(const QString &given)
{
    if (!_allowsCustomerFeature(CustomerFeature::whisper))
        return;
    // The target is a socket id. A blank one returns here, before any state or audio has changed.
    const QString target = given.trimmed();
    if (target.isEmpty())
        return;
    // Raised before the detached send starts, because _sendWhisper tests it after each of its
    // waits and abandons the whisper once it has been cleared.
    _whispering = true;
    _traceVoice(QStringLiteral("whisper.start"), { { QStringLiteral("target"), target } });
    _startFlowSampler();
    // Consumers are keyed by producer id, so the owner's socket id is looked up in _roomProducers.
    // With p1 owned by "s1", p2 by "s2" and target "s2", p1 is paused and p2 is left as it was. A
    // consumer whose producer is not listed has no owner and is paused too.
    for (auto it = _consumers.cbegin(); it != _consumers.cend(); ++it) {
        std::optional<QString> owner;
        for (const RoomProducer &producer : std::as_const(_roomProducers)) {
            if (producer.producerId == it.key()) {
                owner = producer.socketId;
                break;
            }
        }
        if (owner && owner->trimmed() == target)
            continue;
        // One consumer that throws must not keep the rest from being paused.
        try {
            if (it.value())
                it.value()->pause();
        } catch (...) { }
    }
    startDetached(_sendWhisper(target), QStringLiteral("SocketService.whisper"));
}

// Announces the whisper and resumes the microphone's producer only once the server has accepted,
// so no speech goes out before the routing is known. The target is taken by value because the
// coroutine outlives its caller's string.
QCoro::Task<> SocketService::_sendWhisper(QString target)
{
    const auto guard = _lifetime.guard();
    co_await ensureVoiceCaptureReady();
    // The whisper may have ended while capture was being prepared; the server then never hears of
    // it.
    if (!guard || !_whispering)
        co_return;
    _traceVoice(QStringLiteral("whisper.announcing"), { { QStringLiteral("target"), target } });
    const auto live = socketId();
    // The live socket id wins, and the stored one stands in when there is none or it is empty. The
    // target goes out under two keys with the same value.
    QJsonObject payload { { QStringLiteral("room"), _sessionText(PttSessionKeys::roomName) },
        { QStringLiteral("name"), _sessionText(PttSessionKeys::displayName) },
        { QStringLiteral("socket_id"), live && !live->isEmpty() ? *live : _sessionText(PttSessionKeys::socketId) },
        { QStringLiteral("target"), target }, { QStringLiteral("target_socket_id"), target } };
    // Left out, not sent empty, while there is no producer.
    if (_producer)
        payload.insert(QStringLiteral("producer_id"), _producer->id());
    const auto answer = co_await _socketRequestResponseWithTimeout(kWhispering, payload);
    if (!guard)
        co_return;
    const bool mapAnswer = answer && answer->isObject();
    // Only an explicit "ok": false refuses. {"ok": true}, an object without "ok" and an answer
    // that is no object all count as accepted.
    const bool refused = mapAnswer && answer->toObject().value(QStringLiteral("ok")) == QJsonValue(false);
    const QString reason = mapAnswer ? jsonScalarText(answer->toObject().value(QStringLiteral("reason"))) : QString();
    _traceVoice(QStringLiteral("whisper.answered"),
        { { QStringLiteral("target"), target }, { QStringLiteral("refused"), refused }, { QStringLiteral("timed_out"), !answer },
            { QStringLiteral("reason"), mapAnswer ? QVariant(reason) : QVariant() } });
    if (answer && !refused) {
        // If the user let go while the answer was on its way, nothing is published and the
        // producer is not resumed.
        if (_whispering) {
            // Routed now: the target is known before the producer may resume.
            _publishWhisperingTo(target);
            _resumeLocalProducer(QStringLiteral("whisper_start"));
        }
        co_return;
    }
    // The key carries the cause: reason "busy" gives "whisper_refused_busy", a missing answer
    // gives "whisper_refused_no_answer".
    _emitGuardrailNotice(QStringLiteral("whisper_refused_") + (mapAnswer ? reason : QStringLiteral("no_answer")), kWhisperRefusedMessage);
    // Undoes what pttWhispering set up: the flag, the sampler and the paused consumers.
    co_await endPttWhispering();
}

// Puts all local state back before the request, so the audio does not wait for the server. No
// lifetime guard is needed, as no member is touched after the wait.
QCoro::Task<> SocketService::endPttWhispering()
{
    _whispering = false;
    _stopFlowSampler();
    _traceVoice(QStringLiteral("whisper.end"));
    _publishWhisperingTo(std::nullopt);
    _resumeAllConsumers();
    _pauseLocalProducer(QStringLiteral("whisper_end"));
    const QJsonObject payload { { QStringLiteral("room"), _sessionText(PttSessionKeys::roomName) } };
    co_await socketRequestWithTimeout(kEndWhispering, payload);
}

void SocketService::_publishWhisperingTo(const std::optional<QString> &target)
{
    // Signals changes alone: ending a whisper twice emits once. The member is updated before the
    // signal, so a slot that reads it finds the new target.
    if (target == _whisperingTo)
        return;
    _whisperingTo = target;
    if (!_disposed)
        Q_EMIT whisperingTo(target);
}

// --- whispers to me --------------------------------------------------------------------------

bool SocketService::_whisperIsForMe(const WhisperModel &model) const
{
    // Both the live socket id and the stored one are offered for the match.
    return whisperIsAddressedTo(model.target, socketId(), std::optional<QString>(_sessionText(PttSessionKeys::socketId)));
}

bool SocketService::_isBlockedSocket(const QString &socketId) const
{
    if (socketId.isEmpty())
        return false;
    // The first participant with this socket id decides. A socket missing from the roster, or a
    // participant without an account id, counts as not blocked.
    for (const Participant &participant : _participants) {
        if (participant.socketId == socketId)
            return participant.accountId && _neighbours->isBlockedAccount(*participant.accountId);
    }
    return false;
}

void SocketService::_onWhispering(const QJsonValue &payload)
{
    const WhisperModel model = WhisperModel::fromJson(payload.toObject().toVariantMap());
    const bool forMe = _whisperIsForMe(model);
    // Traced before the filters below, so whispers that are then ignored show up as well.
    VoiceTrace::event(QStringLiteral("whisper.received"),
        { { QStringLiteral("from_socket_id"), model.socketId }, { QStringLiteral("producer_id"), model.producerId },
            { QStringLiteral("for_me"), forMe }, { QStringLiteral("socket_id"), socketId() ? QVariant(*socketId()) : QVariant() } });
    if (!forMe || _isBlockedSocket(model.socketId) || !_whisperStatus)
        return;
    const QString producerId = model.producerId.trimmed();
    // Must be set before _focusOnProducer, since the waiting coroutine gives up as soon as this
    // set lacks its producer.
    _whisperFocus = { producerId };
    _focusOnProducer(producerId);
    // Remembered so that _applyWhisperFromState can notice that the server no longer lists the
    // whisper.
    _whisperedBy = model.socketId;
    if (!_disposed)
        Q_EMIT whispering(model);
}

void SocketService::_onEndWhispering(const QJsonValue &payload)
{
    const QJsonObject map = payload.toObject();
    const QString from = jsonScalarText(map.value(QStringLiteral("socket_id"))).trimmed();
    const auto live = socketId();
    // The sender decides whose whisper ended. With live id "s1", a payload from "s1" ends my own
    // outgoing whisper; one from "s2", or without a sender, ends the whisper to me.
    if (!from.isEmpty() && live && from == *live) {
        VoiceTrace::event(QStringLiteral("whisper.ended_by_service"),
            { { QStringLiteral("reason"), jsonScalarText(map.value(QStringLiteral("reason"))) },
                { QStringLiteral("target"), jsonScalarText(map.value(QStringLiteral("target"))) } });
        // The same local steps as endPttWhispering but without the request, as the server has
        // already ended this whisper.
        _whispering = false;
        _stopFlowSampler();
        _publishWhisperingTo(std::nullopt);
        _pauseLocalProducer(QStringLiteral("whisper_ended_by_service"));
        _resumeAllConsumers();
        return;
    }
    _whisperedBy.reset();
    _whisperFocus.clear();
    if (!_disposed)
        Q_EMIT endWhisper();
    _resumeAllConsumers();
}

// Brings both directions in line with the server's state, which also ends a whisper whose end
// event never arrived.
void SocketService::_applyWhisperFromState(const QJsonObject &state)
{
    const QString to = jsonScalarText(state.value(QStringLiteral("whispering_to"))).trimmed();
    const QString by = jsonScalarText(state.value(QStringLiteral("whispered_by"))).trimmed();
    // A whisper the server has not answered yet is not in its state: only one it routed can be
    // found missing there. Ending the other here leaves the user's whisper silent once routed.
    if (to.isEmpty() && _whispering && _whisperingTo) {
        _whispering = false;
        _pauseLocalProducer(QStringLiteral("whisper_missing_from_state"));
        _resumeAllConsumers();
    }
    // Has to follow the check above, which relies on the previous _whisperingTo to tell a routed
    // whisper from one still unanswered.
    _publishWhisperingTo(to.isEmpty() ? std::nullopt : std::optional<QString>(to));
    // endWhisper is emitted only if a whisper to me was known, so repeated states without one stay
    // silent.
    if (by.isEmpty() && _whisperedBy) {
        _whisperedBy.reset();
        if (!_disposed)
            Q_EMIT endWhisper();
        _resumeAllConsumers();
    } else if (!by.isEmpty()) {
        _whisperedBy = by;
    }
}

// --- focus -----------------------------------------------------------------------------------

void SocketService::_focusOnProducer(const QString &producerId)
{
    // Without a producer id there is nothing to single out, so the consumers stay as they are.
    if (producerId.isEmpty())
        return;
    // A missing key and a null entry both read as null here: either way the consumer does not
    // exist yet.
    if (_consumers.value(producerId)) {
        _applyFocus(producerId);
        return;
    }
    consume(producerId);
    // Outdates any earlier _focusOnceConsumed, which compares its own number after each sleep.
    const int generation = ++_focusGeneration;
    const auto guard = _lifetime.guard();
    startDetached(_focusOnceConsumed(guard, producerId, generation), QStringLiteral("SocketService.focus"));
}

// The consumer is created on its own time: focus on it once it exists, unless a newer focus or
// the end of the whisper came first.
QCoro::Task<> SocketService::_focusOnceConsumed(Lifetime::Guard guard, QString producerId, int generation)
{
    for (int poll = 0; poll < kFocusPolls; ++poll) {
        // Sleeps before looking: a consumer that appears 600 ms after the start is found by the
        // third poll, at about 750 ms.
        co_await _sleep(kFocusPollMs);
        // The end of a whisper stops the wait through _whisperFocus, which _resumeAllConsumers
        // clears.
        if (!guard || generation != _focusGeneration || !_whisperFocus.contains(producerId))
            co_return;
        if (_consumers.value(producerId)) {
            _applyFocus(producerId);
            co_return;
        }
    }
}

// Resumes the one consumer and pauses the others, each in its own try so that a failing one does
// not leave the rest unchanged.
void SocketService::_applyFocus(const QString &producerId)
{
    for (auto it = _consumers.cbegin(); it != _consumers.cend(); ++it) {
        sfu::Consumer *consumer = it.value();
        if (!consumer)
            continue;
        try {
            if (it.key() == producerId)
                consumer->resume();
            else
                consumer->pause();
        } catch (...) { }
    }
}

void SocketService::_resumeAllConsumers()
{
    // Cleared first, so a focus still waiting for its consumer cannot pause the others again
    // later.
    _whisperFocus.clear();
    for (const auto &consumer : std::as_const(_consumers)) {
        if (!consumer)
            continue;
        try {
            consumer->resume();
            // Resuming alone does not settle whether sound is heard: the track follows
            // _remoteAudioAudible().
            if (consumer->track())
                consumer->track()->setEnabled(_remoteAudioAudible());
        } catch (...) { }
    }
}

} // namespace zelmor
