// The channel join: the join request, the set-up that the server's "joined-room" starts, the
// device, the two transports, and hearing the others on the receive transport.
#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "core/benchmark/ptt_latency_benchmark.h"
#include "core/helper/json_text.h"
#include "core/permissions/platform_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/voice/voice_lifecycle.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "sfu/audio_renderer.h"
#include "sfu/consumer.h"
#include "sfu/device.h"
#include "sfu/media_stream.h"
#include "sfu/transport.h"

#include <QJsonArray>

#include <functional>

namespace zelmor {

namespace {

const QString kJoinRequest = QStringLiteral("ptt-join-request");
const QString kConnectTransport = QStringLiteral("ptt-connect-transport");
const QString kCreateProducer = QStringLiteral("ptt-create-producer");
const QString kCreateConsumer = QStringLiteral("ptt-create-consumer");
const QString kCloseConsumer = QStringLiteral("ptt-close-consumer");

constexpr int kConsumeAttempts = 6;
constexpr qint64 kConsumerPollMs = 250;
constexpr int kConsumerPolls = 60; // 15 s
// The longest the join waits for the audio route before it goes on without it.
constexpr qint64 kAudioRouteLimitMs = 3'000;

QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// A stable hash of a producer id for its guardrail key (FNV-1a, 32 bits).
quint32 producerHash(const QString &producerId)
{
    // The byte is mixed in before the multiplication, and the unsigned product wraps at 32 bits by
    // design. The id "a" gives 3826002220 and an empty id gives the starting value.
    quint32 hash = 2166136261u;
    for (const char byte : producerId.toUtf8()) {
        // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended
        // and flip the upper 24 bits too, giving other hashes on other platforms.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

// What a join's acknowledgement said: the channel is not the one the admission was for, or the
// server refused the join (its word, "refused" when it gave none).
struct JoinAnswer
{
    // At most one of the two is set. With neither set, as after a body that is not an object, an
    // acknowledged join counts as accepted.
    bool mismatch = false;
    std::optional<QString> refusal;
};

SocketService::AckCallback readingJoinAnswer(std::shared_ptr<JoinAnswer> answer)
{
    // The callback shares ownership of the answer, so it can still write to it if it runs after
    // the joining coroutine has gone.
    return [answer](const QJsonValue &body) {
        if (!body.isObject())
            return;
        const QJsonObject map = body.toObject();
        const QString error = map.value(QStringLiteral("error")).toString().trimmed();
        // A mismatch returns before the refusal is read, because joinRoom treats the two
        // differently: a mismatch leads to a rebuild, a refusal ends the wish to join.
        answer->mismatch = error == QLatin1String("channel_mismatch");
        if (answer->mismatch)
            return;
        const QString code = map.value(QStringLiteral("code")).toString().trimmed();
        // An absent "ok" is not a refusal; it must be false. The code is preferred to the error
        // text: {"ok": false} gives "refused", {"error": "full"} gives "full", and adding {"code":
        // "c1"} gives "c1".
        if (!error.isEmpty() || map.value(QStringLiteral("ok")) == QJsonValue(false))
            answer->refusal = !code.isEmpty() ? code : !error.isEmpty() ? error : QStringLiteral("refused");
    };
}

} // namespace

// --- joining ---------------------------------------------------------------------------------

QCoro::Task<> SocketService::joinRoom(QString room, QString name)
{
    const auto guard = _lifetime.guard();
    room = room.trimmed();
    name = name.trimmed();
    if (room.isEmpty() || name.isEmpty() || _disposed)
        co_return;
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt)) {
        _recordAuditAction(
            ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied, QStringLiteral("feature_policy_denied"));
        co_return;
    }
    // One request at a time: a call made while another waits for its answer is dropped, and its
    // room is not remembered.
    if (_joinRequestInFlight)
        co_return;
    // Asking again for the room being set up must not restart the work. A different room passes
    // this check and begins a new attempt, which makes the running one outdated.
    if (_joinSetupInFlight() && _settingUpRoom == room) {
        VoiceTrace::event(QStringLiteral("join.already_being_set_up"),
            { { QStringLiteral("room"), room }, { QStringLiteral("phase"), voicePhaseName(_voice->phase()) },
                { QStringLiteral("attempt"), _voice->attempt() } });
        co_return;
    }
    // Recorded before the connection is checked, so a join asked for without a socket still leaves
    // its room behind for the rejoin scheduled below.
    _wantedRoom = room;
    if (isCallMode())
        _callName = name;
    if (!isConnected()) {
        _recordAuditAction(
            ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied, QStringLiteral("socket_not_connected"));
        _rejoinAfterFailedJoin(QStringLiteral("join_without_socket"));
        co_return;
    }
    if (_joinedRoom == room && _joinedName == name) {
        // Already on it: whoever asked waits for the news of a join, so it is told again.
        VoiceTrace::event(QStringLiteral("join.already_joined"), { { QStringLiteral("room"), room } });
        Q_EMIT joinedRoom();
        co_return;
    }

    // There is no wait between the test of this flag and this line, so two calls cannot both get
    // past the test.
    _joinRequestInFlight = true;
    // A refusal left from an earlier join would make _onJoinedRoom drop the news of this one if
    // the room is the same.
    _refusedRoom.reset();
    // The number is kept to recognise this attempt after the wait; a differing current number
    // means that something newer has taken over.
    const int attempt = _voice->beginAttempt(QStringLiteral("joinRoom"), QStringLiteral("asked to join ") + room);
    _settingUpRoom = room;
    auto answer = std::make_shared<JoinAnswer>();
    const QJsonObject request { { QStringLiteral("room"), room }, { QStringLiteral("name"), name } };
    // A refusal is marked as its answer arrives: the server's news of the same join follows it on
    // the socket and must find it, before this coroutine resumes.
    const AckCallback readAnswer
        = [self = QPointer<SocketService>(this), answer, room, read = readingJoinAnswer(answer)](const QJsonValue &body) {
              read(body);
              if (self && answer->refusal)
                  self->_refusedRoom = room;
          };
    const bool answered = co_await socketRequestWithTimeout(kJoinRequest, request, readAnswer);
    if (!guard)
        co_return;
    if (_voice->attempt() != attempt) {
        // The user left, or a newer join took over, while this one waited: its answer is not theirs.
        VoiceTrace::event(QStringLiteral("join.answer_outlived_its_attempt"),
            { { QStringLiteral("room"), room }, { QStringLiteral("attempt"), attempt }, { QStringLiteral("now"), _voice->attempt() } });
        co_return;
    }
    _joinRequestInFlight = false;
    const bool mismatch = answer->mismatch;
    // Both count as a failed attempt, but they part below: a mismatch rebuilds the admission,
    // while silence takes the ordinary rejoin path.
    if (mismatch || !answered)
        _voice->_move(VoicePhase::failed, QStringLiteral("joinRoom"),
            mismatch ? QStringLiteral("the permit is for another channel") : QStringLiteral("no answer"));
    // An answer that refuses the join is no success: the attempt fails, the refusal is told (the
    // screen says why) and nothing retries a room the server will not let the user into.
    if (answered && answer->refusal) {
        _voice->_move(VoicePhase::failed, QStringLiteral("joinRoom"), QStringLiteral("refused by the server"));
        VoiceTrace::event(
            QStringLiteral("join.refused"), { { QStringLiteral("room"), room }, { QStringLiteral("code"), *answer->refusal } });
        _recordAuditAction(
            ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied, QStringLiteral("ptt_join_refused"));
        // Cleared only if it still names this room, so a wish for another room expressed during
        // the wait survives.
        if (_wantedRoom == room)
            _wantedRoom.reset();
        _settingUpRoom.reset();
        _refusedRoom = room;
        Q_EMIT joinRefused(room, *answer->refusal);
        co_return;
    }
    if (mismatch) {
        // The user sees "reconnecting" at once while the rebuild runs detached, so this coroutine
        // ends without waiting for it.
        _publishFloorState(PttFloorControlState::reconnecting(name, QStringLiteral("channel_permit_mismatch"), room));
        startDetached(_rebuildAfterAdmissionMismatch(room, name), QStringLiteral("SocketService.permitMismatch"));
        co_return;
    }
    if (answered) {
        _recordAuditAction(ClientAuditActionCategory::pttJoin, true, ClientAuditActionOutcome::succeeded);
        // The acknowledgement is only half of the admission: the set-up starts with "joined-room",
        // so a timer is armed here in case that never follows.
        _endAdmissionAtItsLimit(attempt, room);
        co_return;
    }
    _recordAuditAction(ClientAuditActionCategory::pttDenied, true, ClientAuditActionOutcome::denied, QStringLiteral("ptt_join_ack_failed"));
    _rejoinAfterFailedJoin(QStringLiteral("join_not_acknowledged"));
}

// An acknowledged join waits for the server's "joined-room"; one that never comes ends the
// attempt at the admission's limit and takes the rejoin path, whatever else is running.
void SocketService::_endAdmissionAtItsLimit(int attempt, const QString &room)
{
    // Attempt and phase are both tested when the timer fires. The first spares a newer join, the
    // second spares this one if its "joined-room" has already moved it on.
    _later(voicePhaseLimitMs(VoicePhase::admissionPending), [this, attempt, room] {
        if (_voice->attempt() != attempt || _voice->phase() != VoicePhase::admissionPending)
            return;
        VoiceTrace::event(
            QStringLiteral("join.admission_never_came"), { { QStringLiteral("room"), room }, { QStringLiteral("attempt"), attempt } });
        _voice->_move(VoicePhase::failed, QStringLiteral("joinRoom"), QStringLiteral("no joined-room within the limit"));
        _settingUpRoom.reset();
        _rejoinAfterFailedJoin(QStringLiteral("joined_room_never_came"));
    });
}

// A join that failed before its set-up: recovery counts from the first failure, the watchdog
// stands by and the rejoin is scheduled.
void SocketService::_rejoinAfterFailedJoin(const QString &why)
{
    // Keeps the time of the first failure: failing at 1000 and again at 6000 leaves 1000, so
    // repeated tries count as one recovery.
    _recoveryStartedAtMs = _recoveryStartedAtMs.value_or(_clock.monotonicMs());
    _startRecoveryWatchdog();
    _scheduleRejoin(why);
}

bool SocketService::_joinSetupInFlight() const
{
    return _voice->isProgressing();
}

bool SocketService::_deviceIsReady() const
{
    // A device belongs to the attempt that loaded it. After a new attempt begins, the old one no
    // longer counts and _onJoinedRoom loads another.
    return _device && _deviceGeneration == _voice->attempt();
}

void SocketService::_joinSetupFinished(const QString &why)
{
    // Outside the building phases this does nothing, so a second finish cannot overturn the result
    // or trace the set-up twice.
    if (!isBuildingPhase(_voice->phase()))
        return;
    QVariantList timeline;
    for (const VoiceStep &step : _voice->timeline())
        timeline.append(toVariantMap(step.toJson()));
    VoiceTrace::event(QStringLiteral("join.setup_finished"),
        { { QStringLiteral("why"), why }, { QStringLiteral("took_ms"), _voice->sinceAttemptBegan() },
            { QStringLiteral("timeline"), timeline } });
    // The word "completed" is what leads to the ready phase; any other reason fails the attempt. A
    // caller that reports success must use exactly that word.
    _voice->_move(why == QLatin1String("completed") ? VoicePhase::ready : VoicePhase::failed, QStringLiteral("join"), why);
    _settingUpRoom.reset();
}

QCoro::Task<> SocketService::_onJoinedRoom(QJsonObject answer)
{
    const auto guard = _lifetime.guard();
    const QJsonValue roomValue = answer.value(QStringLiteral("room"));
    // If the answer names no room, the one we would rejoin is assumed. With neither, the room is
    // empty and is not stored further down.
    const QString room = roomValue.isString() ? roomValue.toString() : _rejoinRoom().value_or(QString());
    // The server's news of a join it answered with a refusal (its answer comes first): the refusal
    // stands, so nothing is built behind the user's back and the server lets the user go.
    if (_refusedRoom == room) {
        // The refusal is spent on this one message, so news of a later, accepted join to the same
        // room gets through.
        _refusedRoom.reset();
        VoiceTrace::event(QStringLiteral("join.news_of_a_refused_join_dropped"), { { QStringLiteral("room"), room } });
        startDetached(socketRequestWithTimeout(QStringLiteral("ptt-leave-channel"), QJsonObject {}),
            QStringLiteral("SocketService.leaveRefusedRoom"));
        co_return;
    }
    // News that no join of ours is waiting for gets an attempt of its own, so that the phases and
    // checks below have a number to go by.
    if (!_voice->isJoining())
        _voice->beginAttempt(QStringLiteral("service"), QStringLiteral("joined-room arrived unasked"));
    const int generation = _voice->attempt();
    // Marks which set-up owns the session. When another one writes its number here, stillCurrent
    // turns false in this coroutine, which then stops at its next check. Those checks follow the
    // long waits, where a newer join can slip in.
    _setupGeneration = generation;
    _settingUpRoom = room;
    _voice->enter(VoicePhase::deviceLoading, generation, QStringLiteral("answer arrived"));
    VoiceTrace::event(QStringLiteral("join.accepted"),
        { { QStringLiteral("join_generation"), generation }, { QStringLiteral("socket_id"), orNull(socketId()) } });
    const auto stillCurrent = [this, generation] { return _setupGeneration == generation; };

    if (!isCallMode()) {
        if (const auto id = socketId(); id && !id->isEmpty()) {
            co_await _prefs.setStringValue(PttSessionKeys::socketId, *id);
            if (!guard)
                co_return;
        }
    }
    // Must come before the transports are created, since both create functions copy the remembered
    // servers into their options.
    _rememberIceServers(answer.value(QStringLiteral("iceServers")));
    if (answer.contains(QStringLiteral("my_priority")))
        _myTalkPriority = readTalkPriority(answer.value(QStringLiteral("my_priority")).toVariant());
    // The transport and consumer requests name this room in their payloads, so it is set before
    // any transport exists to send one.
    _mediaRoom = room;
    _joinedName = _sessionText(PttSessionKeys::displayName);
    // The old media session is cleared before anything new is built, so consumers and producers of
    // the earlier join do not mix with this one's.
    co_await _resetMediaSession(true);
    if (!guard)
        co_return;

    QString failure;
    try {
        if (!_deviceIsReady()) {
            const QJsonObject capabilities = answer.value(QStringLiteral("routerRtpCapabilities")).toObject();
            co_await createDevice(capabilities);
            if (!guard)
                co_return;
        }
        if (!_device) {
            VoiceTrace::event(QStringLiteral("join.abandoned"),
                { { QStringLiteral("join_generation"), generation }, { QStringLiteral("why"), QStringLiteral("device_load_failed") } });
            // Only the owner of the session may mark the set-up as failed; an outdated one would
            // otherwise fail its successor. The rejoin is scheduled in both cases.
            if (stillCurrent())
                _joinSetupFinished(QStringLiteral("device_load_failed"));
            _scheduleRejoin(QStringLiteral("device_load_failed"));
            co_return;
        }
        // The create functions overwrite the two slots, so the old transports have to be closed
        // first, while the slots still point to them.
        _closeTransports();
        createSendTransport(answer.value(QStringLiteral("sendTransportOptions")).toObject());
        createReceiveTransport(answer.value(QStringLiteral("recvTransportOptions")).toObject());
        if (!stillCurrent()) {
            _traceJoinAbandoned(generation, QStringLiteral("superseded_building_transports"));
            co_return;
        }
        _voice->enter(VoicePhase::transportsConnecting, generation, QStringLiteral("transports built"));
        VoiceTrace::event(QStringLiteral("join.transports_built"),
            { { QStringLiteral("join_generation"), generation },
                { QStringLiteral("send_transport"), _sendTransport ? QVariant(_sendTransport->id()) : QVariant() },
                { QStringLiteral("recv_transport"), _recvTransport ? QVariant(_recvTransport->id()) : QVariant() } });
        // Set last in the try block, so it names a room only once both transports were created
        // without an error. joinRoom trusts it to answer a repeated join without a request.
        _joinedRoom = room;
    } catch (const std::exception &error) {
        // An empty `failure` means success below, so an exception without text is given the word
        // "error".
        failure = QString::fromUtf8(error.what());
        if (failure.isEmpty())
            failure = QStringLiteral("error");
    }
    if (!failure.isEmpty()) {
        VoiceTrace::event(QStringLiteral("join.abandoned"),
            { { QStringLiteral("join_generation"), generation }, { QStringLiteral("why"), QStringLiteral("media_setup_failed") },
                { QStringLiteral("error"), failure } });
        if (stillCurrent())
            _joinSetupFinished(QStringLiteral("media_setup_failed"));
        _scheduleRejoin(QStringLiteral("media_setup_failed"));
        co_return;
    }

    if (!room.trimmed().isEmpty() && !isCallMode()) {
        co_await _prefs.setStringValue(PttSessionKeys::roomName, room);
        if (!guard)
            co_return;
    }
    _voice->enter(VoicePhase::receivePreparing, generation, QStringLiteral("channel recorded"));
    VoiceTrace::event(
        QStringLiteral("join.room_recorded"), { { QStringLiteral("join_generation"), generation }, { QStringLiteral("room"), room } });
    // Told before the audio route and the microphone are ready: listeners learn that the channel
    // is joined while the slower steps still run, and the phase becomes ready only at the end.
    Q_EMIT joinedRoom();
    _isReconnecting = false;
    _rejoinSucceeded();
    // This join answered the last media loss: a loss of the new transports is a new one, even
    // within the 5 s that space repeated reports of one loss.
    _lastMediaLossRejoinAtMs.reset();
    _startRecoveryWatchdog();
    _watchMyLink();

    // A holder counts only if it has a socket id. Someone already speaking is shown as busy at
    // once, since the event that announced them came before we joined; otherwise a fresh state
    // wipes what an earlier session left on screen.
    const QJsonObject holder = answer.value(QStringLiteral("floor_holder")).toObject();
    if (!holder.value(QStringLiteral("socket_id")).toString().isEmpty()) {
        const QVariantMap busy { { QStringLiteral("status"), QStringLiteral("busy") }, { QStringLiteral("room"), room },
            { QStringLiteral("name"), holder.value(QStringLiteral("name")).toVariant() },
            { QStringLiteral("reason_code"), QStringLiteral("floor_held_on_join") },
            { QStringLiteral("holder_priority"), readTalkPriority(holder.value(QStringLiteral("priority")).toVariant()) },
            { QStringLiteral("socket_id"), holder.value(QStringLiteral("socket_id")).toString() },
            { QStringLiteral("because"), QStringLiteral("neither") } };
        _publishFloorState(PttFloorControlState::fromRemoteEvent(busy, PttFloorStatus::busy));
    } else {
        _publishFloorState(PttFloorControlState());
    }
    _voice->enter(VoicePhase::receivePreparing, generation, QStringLiteral("announced"));
    VoiceTrace::event(QStringLiteral("join.announced"), { { QStringLiteral("join_generation"), generation } });

    // The list is replaced only when the answer carries one. An empty array therefore clears the
    // participants, while a missing key leaves them as they were.
    if (answer.contains(QStringLiteral("existingPeers"))) {
        _participants.clear();
        for (const QJsonValue &peer : answer.value(QStringLiteral("existingPeers")).toArray())
            if (peer.isObject())
                _participants.append(Participant::fromJson(peer.toObject().toVariantMap()));
        Q_EMIT handleParticipants(_participants);
    }
    const QJsonValue existing = answer.value(QStringLiteral("existingProducers"));
    // Each consume() starts a detached run, so the join does not wait for the others' audio to
    // arrive. A value that is not an array reads as an empty one and starts nothing.
    for (const QJsonValue &entry : existing.toArray()) {
        const RoomProducer producer = RoomProducer::fromJson(entry.toObject().toVariantMap());
        _roomProducers.append(producer);
        if (producer.producerId && !producer.producerId->isEmpty())
            consume(*producer.producerId);
    }
    _voice->enter(VoicePhase::audioRoutePreparing, generation, QStringLiteral("listening to whoever is here"));
    VoiceTrace::event(QStringLiteral("join.listening_started"),
        { { QStringLiteral("join_generation"), generation },
            { QStringLiteral("existing_producers"), existing.isArray() ? existing.toArray().size() : 0 } });

    try {
        const QString what = QStringLiteral("audio route");
        co_await withTimeout(_neighbours->resetAudioRouteForChannel(), kAudioRouteLimitMs, _clock, what);
    } catch (...) {
        // A slow or failing route change must not hold up the join.
    }
    if (!guard)
        co_return;
    // The route may have taken up to three seconds, long enough for another join to take over;
    // going on would open the microphone for an outdated session.
    if (!stillCurrent()) {
        _traceJoinAbandoned(generation, QStringLiteral("superseded_setting_audio_route"));
        co_return;
    }
    _voice->enter(VoicePhase::capturePreparing, generation, QStringLiteral("audio arrangement set"));
    _traceVoice(QStringLiteral("join.audio_route_set"), { { QStringLiteral("join_generation"), generation } });

    // The permission is looked up, not asked for. Without it the local voice is not started, but
    // the set-up still goes on to produceAudio and can complete.
    const PermissionStatus permission = co_await PlatformPermissions::status(Permission::microphone);
    if (!guard)
        co_return;
    const bool granted = permission == PermissionStatus::granted;
    _voice->enter(VoicePhase::capturePreparing, generation, QStringLiteral("microphone permission"));
    VoiceTrace::event(QStringLiteral("join.microphone_permission"),
        { { QStringLiteral("join_generation"), generation }, { QStringLiteral("granted"), granted },
            { QStringLiteral("status"), permissionStatusName(permission) } });
    if (granted) {
        co_await _startLocalVoice();
        if (!guard)
            co_return;
    }
    if (!stillCurrent()) {
        _traceJoinAbandoned(generation, QStringLiteral("superseded_opening_microphone"));
        co_return;
    }
    co_await produceAudio();
    if (!guard)
        co_return;
    if (!stillCurrent()) {
        _traceJoinAbandoned(generation, QStringLiteral("superseded_producing"));
        co_return;
    }
    // Reached only by a set-up that is still current after its last wait. The flow trace and the
    // sync that follow run detached, so they do not hold this handler open.
    _joinSetupFinished(QStringLiteral("completed"));
    startDetached(_traceVoiceFlow(QStringLiteral("join.completed")), QStringLiteral("SocketService.joinFlow"));
    startDetached(syncChannelState(QStringLiteral("joined")), QStringLiteral("SocketService.joinedSync"));
    _startChannelSync();
}

// --- device and transports -------------------------------------------------------------------

void SocketService::_traceJoinAbandoned(int generation, const QString &why) const
{
    VoiceTrace::event(QStringLiteral("join.abandoned"),
        { { QStringLiteral("join_generation"), generation }, { QStringLiteral("now"), _voice->attempt() },
            { QStringLiteral("why"), why } });
}

QCoro::Task<> SocketService::createDevice(QJsonObject routerRtpCapabilities)
{
    std::function<QCoro::Task<>()> load = std::bind_front(&SocketService::_loadDevice, this, std::move(routerRtpCapabilities));
    Shared<void> flight = _deviceFlight.run(load);
    co_await flight;
}

QCoro::Task<> SocketService::_loadDevice(QJsonObject routerRtpCapabilities)
{
    // Loads into a new object and swaps it in only when that worked. If load throws, the new
    // device is discarded, the old one stays in place and the error goes on to the caller.
    const int generation = _voice->attempt();
    auto *device = new sfu::Device(this);
    try {
        device->load(routerRtpCapabilities);
    } catch (...) {
        device->deleteLater();
        throw;
    }
    if (_device && _device != device)
        _device->deleteLater();
    _device = device;
    // Paired with the device: _deviceIsReady compares this number with the current attempt.
    _deviceGeneration = generation;
    VoiceTrace::event(QStringLiteral("device.loaded"),
        { { QStringLiteral("attempt"), generation }, { QStringLiteral("still_current"), generation == _voice->attempt() } });
    co_return;
}

void SocketService::_rememberIceServers(const QJsonValue &value)
{
    // An answer without a server list leaves the remembered ones in force, and so does a list
    // without one usable entry, because the member is replaced only by a non-empty result.
    if (!value.isArray())
        return;
    QList<sfu::IceServer> servers;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject map = entry.toObject();
        sfu::IceServer server;
        // "urls" may be a list or a single text; both end up in the same list. An entry that
        // yields no address is dropped, as there would be nothing to connect to.
        const QJsonValue urls = map.value(QStringLiteral("urls"));
        if (urls.isArray()) {
            for (const QJsonValue &url : urls.toArray())
                if (const QString text = jsonScalarText(url); !text.isEmpty())
                    server.urls << text;
        } else if (const QString text = jsonScalarText(urls); !text.isEmpty()) {
            server.urls << text;
        }
        if (server.urls.isEmpty())
            continue;
        server.username = jsonScalarText(map.value(QStringLiteral("username")));
        server.credential = jsonScalarText(map.value(QStringLiteral("credential")));
        servers << server;
    }
    if (!servers.isEmpty())
        _iceServers = servers;
}

sfu::Transport *SocketService::createSendTransport(const QJsonObject &json)
{
    // Without a device no transport can be made. The slot is emptied too, so it does not go on
    // pointing to a transport of an earlier session.
    if (!_device) {
        _sendTransport = nullptr;
        return nullptr;
    }
    sfu::TransportOptions options = sfu::TransportOptions::fromJson(json);
    options.iceServers = _iceServers;
    options.proprietaryConstraints
        = { { QStringLiteral("optional"), QJsonArray { QJsonObject { { QStringLiteral("googDscp"), true } } } } };
    options.additionalSettings = { { QStringLiteral("encodedInsertableStreams"), false } };
    sfu::Transport *transport = _device->createSendTransport(options, this);
    // The slot is filled before the signals are connected, because the handlers compare their
    // transport with it to tell the current one from a replaced one.
    _sendTransport = transport;
    // A transport already replaced or closed says nothing about the current session.
    QObject::connect(transport, &sfu::Transport::connectionStateChanged, this, [this, transport](const QString &state) {
        if (transport == _sendTransport)
            _recordTransportState(QStringLiteral("send"), state);
    });
    // The transport asks for its DTLS parameters to be carried to the server, and `reply` lets it
    // go on once the server has answered. An object result is passed on as it is; anything else is
    // wrapped, so "ok" becomes {"result": "ok"}.
    QObject::connect(transport, &sfu::Transport::connectRequested, this, [this, transport](const QJsonObject &dtls, sfu::Reply reply) {
        const QJsonObject payload { { QStringLiteral("transportId"), transport->id() }, { QStringLiteral("dtlsParameters"), dtls },
            { QStringLiteral("room"), _mediaRoom.value_or(QString()) } };
        startDetached(socketRequestWithTimeout(kConnectTransport, payload,
                          [reply](const QJsonValue &body) {
                              if (body.isNull() || body.isUndefined())
                                  return;
                              const QJsonValue result = body.toObject().value(QStringLiteral("result"));
                              reply.resolve(result.isObject() ? result.toObject() : QJsonObject { { QStringLiteral("result"), result } });
                          }),
            QStringLiteral("SocketService.connectSendTransport"));
    });
    // The engine needs the server's id for the new producer before it can finish, so the reply is
    // resolved with that id, turned into text in case it came as a number.
    QObject::connect(transport, &sfu::Transport::produceRequested, this,
        [this, transport](const QString &kind, const QJsonObject &rtpParameters, const QJsonObject &appData, sfu::Reply reply) {
            const QJsonObject payload { { QStringLiteral("transportId"), transport->id() }, { QStringLiteral("kind"), kind },
                { QStringLiteral("rtpParameters"), rtpParameters }, { QStringLiteral("room"), _mediaRoom.value_or(QString()) },
                { QStringLiteral("is_share"), false }, { QStringLiteral("appData"), appData } };
            startDetached(socketRequestWithTimeout(kCreateProducer, payload,
                              [reply, self = QPointer<SocketService>(this), transport](const QJsonValue &body) {
                                  const QJsonValue id = body.toObject().value(QStringLiteral("id"));
                                  if (!id.isNull() && !id.isUndefined())
                                      reply.resolve({ { QStringLiteral("id"), jsonScalarText(id) } });
                                  // The server no longer has the transport: as lost as one whose
                                  // connection failed, and rebuilt the same way.
                                  else if (self && transport == self->_sendTransport
                                      && body.toObject().value(QStringLiteral("error")).toString() == QLatin1String("unknown_transport"))
                                      self->_recordTransportState(QStringLiteral("send"), QStringLiteral("failed"));
                              }),
                QStringLiteral("SocketService.createProducer"));
        });
    QObject::connect(transport, &sfu::Transport::producerCreated, this, [this](sfu::Producer *producer) { _producerCallback(producer); });
    // A failure here is traced and nothing more; recovery is driven by the transport's state and
    // by the watchdogs.
    QObject::connect(transport, &sfu::Transport::produceFailed, this, [](const QString &error) {
        VoiceTrace::event(QStringLiteral("produce.engine_failed"), { { QStringLiteral("error"), error } });
    });
    return transport;
}

sfu::Transport *SocketService::createReceiveTransport(const QJsonObject &json)
{
    // The counterpart of createSendTransport, with the same rule about the device and the same
    // order of slot before signals.
    if (!_device) {
        _recvTransport = nullptr;
        return nullptr;
    }
    sfu::TransportOptions options = sfu::TransportOptions::fromJson(json);
    options.iceServers = _iceServers;
    options.proprietaryConstraints
        = { { QStringLiteral("optional"), QJsonArray { QJsonObject { { QStringLiteral("DtlsSrtpKeyAgreement"), true } } } } };
    options.additionalSettings = { { QStringLiteral("encodedInsertableStreams"), false } };
    sfu::Transport *transport = _device->createRecvTransport(options, this);
    _recvTransport = transport;
    // A transport already replaced or closed says nothing about the current session.
    QObject::connect(transport, &sfu::Transport::connectionStateChanged, this, [this, transport](const QString &state) {
        if (transport == _recvTransport)
            _recordTransportState(QStringLiteral("recv"), state);
    });
    QObject::connect(transport, &sfu::Transport::connectRequested, this, [this, transport](const QJsonObject &dtls, sfu::Reply reply) {
        const QJsonObject payload { { QStringLiteral("transportId"), transport->id() }, { QStringLiteral("dtlsParameters"), dtls },
            { QStringLiteral("room"), _mediaRoom.value_or(QString()) } };
        // Unlike the send side, what the server says is not looked at: when the callback runs, the
        // reply is resolved with an empty object.
        startDetached(socketRequestWithTimeout(kConnectTransport, payload, [reply](const QJsonValue &) { reply.resolve({}); }),
            QStringLiteral("SocketService.connectReceiveTransport"));
    });
    // The far end of _requestConsumer: a consumer made by consume() on this transport comes back
    // through this signal and is attached in _consumerCallback.
    QObject::connect(transport, &sfu::Transport::consumerCreated, this, [this](sfu::Consumer *consumer) { _consumerCallback(consumer); });
    QObject::connect(transport, &sfu::Transport::consumeFailed, this, [](const QString &consumerId, const QString &error) {
        VoiceTrace::event(QStringLiteral("consumer.engine_failed"),
            { { QStringLiteral("consumer_id"), consumerId }, { QStringLiteral("error"), error } });
    });
    return transport;
}

void SocketService::_recordTransportState(const QString &which, const QString &state)
{
    // The trace keeps the state as it came, while the trouble handler gets it trimmed and in lower
    // case, so " Failed" and "failed" are treated alike.
    VoiceTrace::event(QStringLiteral("transport.state"), { { QStringLiteral("transport"), which }, { QStringLiteral("state"), state } });
    _onTransportTrouble(state.trimmed().toLower());
}

void SocketService::_closeTransports()
{
    for (QPointer<sfu::Transport> *slot : { &_sendTransport, &_recvTransport }) {
        // The slot is emptied before close() is called. If closing reports a state change, the
        // handler no longer finds its transport in the slot and ignores it, so our own closing is
        // not taken for a lost connection.
        if (sfu::Transport *transport = slot->data()) {
            *slot = nullptr;
            try {
                transport->close();
            } catch (...) { }
            // Deletion is left to the event loop, so a signal of this transport that is still
            // being delivered can finish first.
            transport->deleteLater();
        }
    }
}

// --- remote audio ----------------------------------------------------------------------------

void SocketService::consume(const QString &id)
{
    const QString producerId = id.trimmed();
    // A producer that already has a consumer needs no run, so callers may ask for the same one
    // repeatedly. To force a new consumer, take the old one out of the map first, as _reopenTheEar
    // does.
    if (producerId.isEmpty() || _consumers.value(producerId))
        return;
    // An "ended" mark from an earlier run would make _forgetIfEnded stop the new run before its
    // first request.
    _endedProducers.remove(producerId);
    startDetached(_consumeWithGuardrails(producerId, QStringLiteral("consume_audio:") + QString::number(producerHash(producerId))),
        QStringLiteral("SocketService.consume"));
}

bool SocketService::_forgetIfEnded(const QString &producerId)
{
    // The mark is set by the answer in _requestConsumer and used up here. Everything kept for the
    // producer goes with it, and the true result tells the run to stop asking for a stream that is
    // over.
    if (!_endedProducers.contains(producerId))
        return false;
    _endedProducers.remove(producerId);
    _roomProducers.removeIf([&](const RoomProducer &p) { return p.producerId == producerId; });
    _forgetPendingConsumer(producerId);
    _stopRemotePlayback(producerId);
    return true;
}

QCoro::Task<> SocketService::_consumeWithGuardrails(QString producerId, QString key)
{
    const auto guard = _lifetime.guard();
    // One run per producer. A second consume() while the first is still trying would otherwise
    // send competing requests and wait for two consumers.
    if (_consuming.contains(producerId))
        co_return;
    _consuming.insert(producerId);
    // A change of this number during the run means the media session was replaced. The run then
    // stops, since its requests would name a transport that no longer counts.
    const int generation = _mediaGeneration;
    const auto hasConsumer = [this, &producerId] { return _consumers.value(producerId) != nullptr; };

    for (int attempt = 0; attempt < kConsumeAttempts; ++attempt) {
        if (_mediaGeneration != generation || _forgetIfEnded(producerId))
            break;
        // Grows with each attempt: 200, 600, 1000, 1400, 1800 and 2200 ms, together 7.2 s over the
        // six. The short first wait applies to a first try too.
        co_await _sleep(200 + 400 * attempt);
        if (!guard)
            co_return;
        // The guardrail looks at the earlier failures recorded under this key and may ask for a
        // further wait on top of the one above.
        const ClientGuardrailDecision decision = _guardrails.mediaAttemptDecision(key);
        if (decision.delayMs > 0) {
            co_await _sleep(decision.delayMs);
            if (!guard)
                co_return;
        }
        // Things may have changed during the waits: a consumer may have arrived by another way, or
        // the session or its device may be gone.
        if (_mediaGeneration != generation || hasConsumer() || !_device)
            break;
        // No receive transport yet uses up an attempt but is not recorded as a failure of the
        // producer.
        if (!_recvTransport)
            continue;
        // The count of attachments tells a consumer that came and went from one that never came.
        // With 2 before the request, an attachment makes it 3, and the run ends as a success even
        // if the consumer has been removed since.
        const quint64 attachedBefore = _consumersAttached.value(producerId);
        // The consumer asked for came, even if the server has closed it again since (it stopped
        // our listening on purpose: the room's sync brings it back, not this run).
        const auto consumerCame = [&] { return hasConsumer() || _consumersAttached.value(producerId) != attachedBefore; };
        const bool acknowledged = co_await _requestConsumer(producerId, generation);
        if (!guard)
            co_return;
        if (_mediaGeneration != generation || _forgetIfEnded(producerId))
            break;
        // No answer at all: there is no consumer to wait for, so the failure is recorded and the
        // next attempt begins.
        if (!acknowledged) {
            _guardrails.recordMediaFailure(key, MediaFailureKind::consumer);
            continue;
        }
        for (int poll = 0; poll < kConsumerPolls && !consumerCame(); ++poll) {
            co_await _sleep(kConsumerPollMs);
            if (!guard)
                co_return;
        }
        if (!consumerCame()) {
            _guardrails.recordMediaFailure(key, MediaFailureKind::consumer);
            // With its id forgotten, a consumer that turns up after this point is discarded by
            // _consumerCallback. That has to match the close sent to the server below, or we would
            // keep a consumer the server no longer feeds.
            _forgetPendingConsumer(producerId);
            VoiceTrace::event(QStringLiteral("consumer.gave_up_waiting"),
                { { QStringLiteral("producer_id"), producerId }, { QStringLiteral("attempt"), attempt } });
            const QJsonObject close { { QStringLiteral("producerId"), producerId },
                { QStringLiteral("room"), _mediaRoom.value_or(QString()) } };
            const auto closed = co_await _socketRequestResponseWithTimeout(kCloseConsumer, close);
            Q_UNUSED(closed);
            if (!guard)
                co_return;
            continue;
        }
        _guardrails.recordMediaSuccess(key);
        break;
    }
    // Breaks and used-up attempts both end here, which lets a later consume() start a new run for
    // this producer.
    _consuming.remove(producerId);
}

QCoro::Task<bool> SocketService::_requestConsumer(QString producerId, int generation)
{
    // This is not a coroutine: it prepares the request and returns the task of
    // socketRequestWithTimeout. The checks therefore run, and throw, at the moment of the call,
    // and the callback has to hold its own copies of what it needs.
    if (!_device || !_device->loaded())
        throw StateError(QStringLiteral("not loaded"));
    const QJsonObject payload { { QStringLiteral("producerId"), producerId },
        { QStringLiteral("transportId"), _recvTransport ? _recvTransport->id() : QString() },
        { QStringLiteral("rtpCapabilities"), _device->rtpCapabilities() }, { QStringLiteral("room"), _mediaRoom.value_or(QString()) } };
    const auto guard = _lifetime.guard();
    return socketRequestWithTimeout(kCreateConsumer, payload, [this, guard, producerId, generation](const QJsonValue &body) {
        if (!guard)
            return;
        const QJsonObject map = body.toObject();
        // An ended stream is an answer, not a failure. It is only marked here; the waiting run
        // sees the mark through _forgetIfEnded and cleans up.
        if (map.value(QStringLiteral("error")).toString() == QLatin1String("stream_ended")) {
            _endedProducers.insert(producerId);
            return;
        }
        if (!map.contains(QStringLiteral("rtpParameters")))
            return;
        // An answer that belongs to an earlier media session must not create a consumer on the
        // transport that replaced it.
        if (_mediaGeneration != generation || !_recvTransport)
            return;
        const QString consumerId = jsonScalarText(map.value(QStringLiteral("id")));
        // A consumer without an id could not be matched later, and an id already waiting means the
        // same answer was handled before.
        if (consumerId.isEmpty() || _pendingConsumerIds.contains(consumerId))
            return;
        // Noted before the engine is asked, because _consumerCallback keeps only consumers whose
        // id is in this set.
        _pendingConsumerIds.insert(consumerId);
        if (_consumers.value(producerId))
            return;
        _pendingConsumerByProducer.insert(producerId, consumerId);
        sfu::ConsumeOptions options;
        options.id = consumerId;
        // The server's producer id is used if it gave one; otherwise the one we asked for.
        // _consumerCallback files the consumer under the id that the consumer reports.
        options.producerId = jsonScalarText(map.value(QStringLiteral("producerId")));
        if (options.producerId.isEmpty())
            options.producerId = producerId;
        options.kind = QStringLiteral("audio");
        options.rtpParameters = map.value(QStringLiteral("rtpParameters")).toObject();
        _recvTransport->consume(options);
    });
}

void SocketService::_forgetPendingConsumer(const QString &producerId)
{
    // The set of ids and the map by producer are cleared together, so that no id stays acceptable
    // after its run has given up. A producer without a pending entry changes nothing.
    if (const auto it = _pendingConsumerByProducer.constFind(producerId); it != _pendingConsumerByProducer.cend()) {
        _pendingConsumerIds.remove(it.value());
        _pendingConsumerByProducer.erase(it);
    }
}

void SocketService::_consumerCallback(sfu::Consumer *consumer)
{
    if (!consumer)
        return;
    const QString producerId = consumer->producerId();
    sfu::MediaStreamTrack *track = consumer->track();
    if (track && track->kind() == QLatin1String("audio")) {
        // Only a consumer we are still waiting for is taken. One whose run gave up (and told the
        // server to close it) or whose session was closed is dead on the server: keeping it would
        // play nothing and stop the producer from being consumed again.
        if (!_pendingConsumerIds.contains(consumer->id())) {
            VoiceTrace::event(QStringLiteral("consumer.discarded"),
                { { QStringLiteral("consumer_id"), consumer->id() }, { QStringLiteral("producer_id"), producerId } });
            if (!consumer->closed())
                consumer->close();
            return;
        }
        VoiceTrace::event(QStringLiteral("consumer.attached"),
            { { QStringLiteral("consumer_id"), consumer->id() }, { QStringLiteral("producer_id"), producerId },
                { QStringLiteral("paused"), consumer->paused() }, { QStringLiteral("socket_id"), orNull(socketId()) } });
        // A producer has one consumer in the map. The earlier one is closed before it is replaced,
        // as afterwards nothing here would reach it to close it.
        if (sfu::Consumer *previous = _consumers.value(producerId); previous && previous != consumer && !previous->closed())
            previous->close();
        _consumers.insert(producerId, consumer);
        // Raised together with the insertion. The waiting run compares this count, so an
        // attachment still shows after the consumer has left the map.
        ++_consumersAttached[producerId];
        _pendingConsumerIds.remove(consumer->id());
        // Removed only if the entry names this consumer; an entry for a newer request of the same
        // producer stays.
        if (_pendingConsumerByProducer.value(producerId) == consumer->id())
            _pendingConsumerByProducer.remove(producerId);
        try {
            // A new track takes on the current audible state here, since setChannelAudioMuted and
            // holdCallPlayback touch only the consumers that exist when they are called.
            track->setEnabled(_remoteAudioAudible());
        } catch (...) { }
        _latency->recordRemoteAudioAttached();
        _callQuality->recordAudioTransition(CallQualityAudioTransition::remoteAudioAttached);
        auto *stream = new sfu::MediaStream(QStringLiteral("remoteAudio_") + producerId, consumer);
        stream->addTrack(track);
        _playRemoteAudio(producerId, stream);
        _neighbours->configureAudioOutput();
    }
    // Comes last, after the audio has been attached. A discarded consumer returned earlier and is
    // not accepted, and the callback itself may be unset.
    if (consumer->accept())
        consumer->accept()(QJsonObject {});
}

void SocketService::_playRemoteAudio(const QString &producerId, sfu::MediaStream *stream)
{
    // One renderer per producer, kept across consumers: a reopened consumer just changes its
    // source. The playback watch and the neighbours are told about it once, when it is created.
    sfu::AudioRenderer *renderer = _remoteRenderers.value(producerId);
    if (!renderer) {
        renderer = new sfu::AudioRenderer(this);
        _remoteRenderers.insert(producerId, renderer);
        _watchPlayback(renderer);
        _neighbours->adoptRemoteRenderer(*renderer);
    }
    renderer->setSource(stream);
}

void SocketService::_stopRemotePlayback(const QString &producerId)
{
    // Taken out of the map, so the next stream of this producer gets a fresh renderer. The source
    // is detached at once because the deletion itself waits for the event loop.
    if (sfu::AudioRenderer *renderer = _remoteRenderers.take(producerId)) {
        renderer->setSource(nullptr);
        renderer->deleteLater();
    }
}

void SocketService::_onNewProducer(const QJsonValue &payload)
{
    // News that does not pass the room check is dropped, so a producer of another channel is
    // neither listed nor consumed.
    if (!_acceptRoomScopedPayload(payload))
        return;
    const RoomProducer producer = RoomProducer::fromJson(payload.toObject().toVariantMap());
    _roomProducers.append(producer);
    consume(producer.producerId.value_or(QString()));
}

void SocketService::_onNewParticipant(const QJsonValue &payload)
{
    const Participant participant = Participant::fromJson(payload.toObject().toVariantMap());
    bool replaced = false;
    // A known socket id replaces the entry in place, so somebody who announces themselves twice is
    // not listed twice. Without an id there is nothing to compare and the participant is appended.
    if (participant.socketId && !participant.socketId->isEmpty()) {
        for (Participant &existing : _participants) {
            if (existing.socketId == participant.socketId) {
                existing = participant;
                replaced = true;
                break;
            }
        }
    }
    if (!replaced)
        _participants.append(participant);
    Q_EMIT handleParticipants(_participants);
    _announceMyStatusesLater();
}

void SocketService::setChannelAudioMuted(bool muted)
{
    // Set before the loop, because _remoteAudioAudible is asked afresh for each track and the new
    // setting has to be in place by then.
    _channelAudioMuted = muted;
    for (const auto &consumer : std::as_const(_consumers)) {
        if (!consumer)
            continue;
        try {
            if (consumer->track())
                consumer->track()->setEnabled(_remoteAudioAudible());
            // Muting disables the tracks but pauses nothing here. Unmuting also resumes the
            // consumers, except during a whisper or while a whisper focus is set, when resuming
            // would bring back voices outside it.
            if (!muted && !_whispering && _whisperFocus.isEmpty())
                consumer->resume();
        } catch (...) { }
    }
}

void SocketService::holdCallPlayback(bool held)
{
    // The flag comes first for the same reason as in setChannelAudioMuted. The consumers are not
    // paused or resumed, so they stay open while playback is held; the try inside the loop lets
    // the rest go on if one track throws.
    _callPlaybackHeld = held;
    VoiceTrace::event(QStringLiteral("call.playback_held"), { { QStringLiteral("held"), held } });
    for (const auto &consumer : std::as_const(_consumers)) {
        try {
            if (consumer && consumer->track())
                consumer->track()->setEnabled(_remoteAudioAudible());
        } catch (...) { }
    }
}

} // namespace zelmor
