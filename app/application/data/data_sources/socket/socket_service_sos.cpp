// SOS: my emergency call on the joined channel, the others' SOS calls, and the filing of every
// SOS start and end with the customer server.
#include "application/data/data_sources/socket/socket_service.h"
#include "core/di/service_locator.h"
#include "core/network/http_client.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/client_audit_action_reporter.h"

namespace zelmor {

namespace {

const QString kStartSos = QStringLiteral("ptt-start-sos");
const QString kEndSos = QStringLiteral("ptt-end-sos");
const QString kNotConnected = QStringLiteral("sos_socket_not_connected");
const QString kNotConnectedMessage = QStringLiteral("SOS requires a live Customer Panel admitted signaling session.");
const QString kNotGrantedMessage = QStringLiteral("Customer Panel or signaling did not grant SOS priority.");
const QString kChannelRefusedMessage = QStringLiteral("Customer Panel has not approved SOS for this channel.");
const QString kNeedsJoin = QStringLiteral("sos_requires_joined_channel");
const QString kNeedsJoinMessage = QStringLiteral("SOS requires an approved joined channel session.");
const QString kLocalCleanup = QStringLiteral("sos_end_local_cleanup");
const QString kLocalCleanupMessage = QStringLiteral("SOS ended locally because the signaling session is unavailable.");
const QString kPttForSosMessage = QStringLiteral("SOS voice requires an approved PTT session.");

// Maps an empty text to no value. Nothing is trimmed, so a text of spaces stays a value.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A floor state the client decides itself.
PttFloorControlState floorStateOf(PttFloorStatus status, const QString &name, const QString &room, const std::optional<QString> &requestId,
    const QString &reason, bool local)
{
    // Builds the kind of map a press answer carries, so that the client's own decisions go through
    // the same parser as the server's. The local flag keeps the two apart afterwards.
    QVariantMap map { { QStringLiteral("status"), pttFloorStatusName(status) } };
    if (!reason.isEmpty())
        map.insert(QStringLiteral("reason_code"), reason);
    return PttFloorControlState::fromPressAck(map, nonEmpty(name), requestId, nonEmpty(room)).copyWith(std::nullopt, local);
}

QString submissionMessage(SosEventType type, SosEventSubmissionStatus status)
{
    const QString subject = type == SosEventType::start ? QStringLiteral("SOS event") : QStringLiteral("SOS end");
    switch (status) {
    case SosEventSubmissionStatus::pending:
        return subject + QStringLiteral(" is pending Customer Panel acknowledgement.");
    case SosEventSubmissionStatus::acknowledged:
        return subject + QStringLiteral(" was acknowledged by Customer Panel.");
    case SosEventSubmissionStatus::failed:
        return subject + QStringLiteral(" could not be submitted to Customer Panel.");
    case SosEventSubmissionStatus::disabled:
        return subject + QStringLiteral(" submission is disabled by Customer Panel policy.");
    }
    // Each listed status returns inside the switch; a value outside the list ends up here with the
    // bare subject.
    return subject;
}

} // namespace

bool SocketService::_hasActiveSosOf(const QString &socketId) const
{
    // My own SOS is known by its request: the connection it was raised on may be gone.
    const QString mine = _sosRequestId.value_or(QString());
    // Without the emptiness test, having no request of my own would match entries whose request id
    // is empty too.
    return std::any_of(_activeSos.cbegin(), _activeSos.cend(),
        [&](const SosModel &m) { return m.socketId == socketId || (!mine.isEmpty() && m.requestId == mine); });
}

QString SocketService::_newSosRequestId() const
{
    // The time in milliseconds is multiplied by 1000, so 1'700'000'000'000 becomes
    // sos-1700000000000000. The resolution stays one millisecond.
    return QStringLiteral("sos-") + QString::number(_clock.nowUtc().toMSecsSinceEpoch() * 1000);
}

// --- my SOS ----------------------------------------------------------------------------------

QCoro::Task<> SocketService::sosStart()
{
    // The checks run from the feature policy to the channel's own policy, before a request id
    // exists. A denied press therefore leaves _sosRequestId and _sosState as they were, and each
    // denial is audited and shown as a disabled submission.
    const bool scope = _joinedRoom.has_value();
    if (!_allowsCustomerFeature(CustomerFeature::sos, std::nullopt, true)) {
        _auditSos(QStringLiteral("denied"), scope, QStringLiteral("sos_policy_disabled"));
        _emitSosSubmissionState(SosEventType::start, SosEventSubmissionStatus::disabled);
        co_return;
    }
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt, kPttForSosMessage, true)) {
        _auditSos(QStringLiteral("denied"), scope, QStringLiteral("sos_requires_approved_ptt"));
        _emitSosSubmissionState(SosEventType::start, SosEventSubmissionStatus::disabled);
        co_return;
    }
    const QString room = _effectiveRoom(QString());
    const QString name = _effectiveName(QString());
    // This is the stored id, which can be present while the socket is down; that is how an SOS
    // pressed offline gets past the next check and reaches the branch that files it.
    const QString socket = _sessionText(PttSessionKeys::socketId).trimmed();
    if (room.isEmpty() || name.isEmpty() || socket.isEmpty()) {
        stopRecord();
        _emitGuardrailNotice(kNeedsJoin, kNeedsJoinMessage, false, true, true);
        _publishFloorState(floorStateOf(PttFloorStatus::denied, name, room, std::nullopt, kNeedsJoin, true));
        _emitSosSubmissionState(SosEventType::start, SosEventSubmissionStatus::disabled);
        _auditSos(QStringLiteral("denied"), false, kNeedsJoin);
        co_return;
    }
    // A missing or unreadable channel policy lets the request through: the server decides.
    const CustomerFeatureDecision decision = _sosDecisionForJoinedChannel(room);
    if (!decision.allowed) {
        stopRecord();
        _emitGuardrailNotice(decision.reason, kChannelRefusedMessage, false, true, true);
        _publishFloorState(floorStateOf(PttFloorStatus::denied, name, room, std::nullopt, decision.reason, true));
        _emitSosSubmissionState(SosEventType::start, SosEventSubmissionStatus::disabled);
        _auditSos(QStringLiteral("denied"), true, decision.reason);
        co_return;
    }
    // One SOS at a time.
    const bool mineIsActive = _hasActiveSosOf(socket);
    if (_sosRequestId && (_sosAwaitsSignal || _sosState.status() == SosPriorityStatus::requesting || mineIsActive))
        co_return;

    const QString requestId = _newSosRequestId();
    // Set before the first await, so a second press that arrives while the request is out meets
    // the check above.
    _sosRequestId = requestId;
    _sosState = SosPriorityCallState::requesting(name, requestId, room, socket);

    if (!isConnected()) {
        // Without a socket the SOS is not dropped: it is filed with the server over HTTP (or
        // queued) now, and signalled as soon as a joined socket is back.
        _sosAwaitsSignal = true;
        stopRecord();
        _emitGuardrailNotice(kNotConnected, kNotConnectedMessage, false, true, true);
        _publishFloorState(PttFloorControlState::reconnecting(name, kNotConnected, room));
        // Filed under the request id that the later signal carries as well, so both speak of the
        // same SOS.
        startDetached(_submitSosEvent(room, SosEventType::start, kNotConnected, requestId, QStringLiteral("not_connected")),
            QStringLiteral("SocketService.sosEvent"));
        _auditSos(QStringLiteral("requested"), true, kNotConnected);
        _scheduleSosSignalRetry();
        co_return;
    }
    co_await _signalSosStart(room, name, socket);
}

QCoro::Task<> SocketService::_signalSosStart(QString room, QString name, QString socket)
{
    const auto guard = _lifetime.guard();
    // A copy to compare with after the awaits: sosEnd may clear the member, and a new press may
    // replace it, while the request is out.
    const std::optional<QString> requestId = _sosRequestId;
    if (!requestId)
        co_return;
    // Held while the request is out, so that neither the retry nor the restore after a rejoin
    // sends the same SOS a second time.
    _sosSignalling = true;
    // A running or requested press gives way to the SOS. Its floor state is released under the
    // press's own request id, not that of the SOS.
    if (_floorState.status() == PttFloorStatus::requesting || _floorState.status() == PttFloorStatus::granted) {
        stopRecord();
        _publishFloorState(floorStateOf(
            PttFloorStatus::released, name, room, _floorState.requestId(), QStringLiteral("sos_priority_interrupted_ptt"), true));
    }
    QJsonObject payload { { QStringLiteral("room"), room }, { QStringLiteral("name"), name }, { QStringLiteral("socket_id"), socket },
        { QStringLiteral("request_id"), *requestId }, { QStringLiteral("priority"), QStringLiteral("emergency") },
        { QStringLiteral("interrupt_floor"), true }, { QStringLiteral("action"), QStringLiteral("start") } };
    // The position is copied, so the one tested here is the one sent even if _lastPosition changes
    // during the permission await.
    if (const auto position = _lastPosition) {
        // A position goes with the SOS only while the location policy allows positions at all.
        const auto permission = co_await _currentLocationPermissionState();
        if (!guard)
            co_return;
        if (_locationTelemetryDecision(permission).allowed)
            payload.insert(QStringLiteral("location"),
                QJsonObject { { QStringLiteral("latitude"), position->latitude }, { QStringLiteral("longitude"), position->longitude } });
    }
    const auto answer = co_await _socketRequestResponseWithTimeout(kStartSos, payload);
    if (!guard)
        co_return;
    // Cleared before the ids are compared, so that an answer that comes too late still frees the
    // way for the next signal.
    _sosSignalling = false;
    if (_sosRequestId != requestId) {
        // Ended while the request was out.
        VoiceTrace::event(QStringLiteral("sos.start_answer_after_end"), { { QStringLiteral("request_id"), *requestId } });
        co_return;
    }
    // A missing answer is turned into an acknowledgement with the status timeout, so answered and
    // unanswered requests share one parser and one set of branches below.
    _sosState = SosPriorityCallState::fromStartAck(answer ? answer->toVariant()
                                                          : QVariant(QVariantMap { { QStringLiteral("status"), QStringLiteral("timeout") },
                                                              { QStringLiteral("reason_code"), QStringLiteral("sos_priority_timeout") } }),
        name, requestId, room, socket);
    if (_sosState.status() == SosPriorityStatus::granted) {
        _sosAwaitsSignal = false;
        startRecord();
        // An update and not a plain append: an SOS raised again after a reconnect carries the same
        // request id and replaces the entry of the old connection.
        _upsertActiveSos(SosModel { room, name, socket, *requestId, std::nullopt, std::nullopt });
        if (!_disposed)
            Q_EMIT sosStarted(_activeSos);
        startDetached(
            _submitSosEvent(room, SosEventType::start, _sosState.reasonCode().value_or(QString()), *requestId, QStringLiteral("granted")),
            QStringLiteral("SocketService.sosEvent"));
        _auditSos(QStringLiteral("succeeded"), true, {}, QStringLiteral("sos_start"));
        co_return;
    }
    stopRecord();
    const bool timedOut = _sosState.status() == SosPriorityStatus::timeout;
    const QString reason = _sosState.reasonCode().value_or(QStringLiteral("sos_priority_denied"));
    _emitGuardrailNotice(reason, kNotGrantedMessage, false, true, true);
    _publishFloorState(floorStateOf(timedOut ? PttFloorStatus::timeout : PttFloorStatus::denied, name, room, requestId, reason, true));
    if (timedOut) {
        // Unanswered is not refused: the server hears of it over HTTP and the signal is sent
        // again until it is answered or the SOS is ended.
        _sosAwaitsSignal = true;
        startDetached(_submitSosEvent(room, SosEventType::start, reason, *requestId, QStringLiteral("timeout")),
            QStringLiteral("SocketService.sosEvent"));
        _auditSos(QStringLiteral("failed"), true, reason);
        _scheduleSosSignalRetry();
        co_return;
    }
    // A real refusal ends the SOS. Dropping the id lets the next press start a new one, while the
    // timeout branch above keeps it for the retry. Nothing is filed over HTTP on this path.
    _sosAwaitsSignal = false;
    _sosRequestId.reset();
    _emitSosSubmissionState(SosEventType::start, SosEventSubmissionStatus::failed);
    _auditSos(QStringLiteral("denied"), true, reason);
}

void SocketService::_scheduleSosSignalRetry()
{
    // One retry is pending at a time. A second request keeps the earlier timer, so repeated calls
    // do not push the signal back.
    if (_sosRetryTimer || _disposed)
        return;
    _sosRetryTimer = _clock.schedule(sosSignalRetryMs, this, [this] {
        // Zeroed before the retry runs; otherwise a retry that has to wait again would find the
        // old handle and set no new timer.
        _sosRetryTimer = 0;
        GuardedZone::run([this] { _retrySosSignal(); }, QStringLiteral("SocketService.sosRetry"));
    });
}

void SocketService::_retrySosSignal()
{
    // Asked again when the timer fires, because the SOS may have been ended or a signal may be
    // under way since it was set.
    if (!_sosAwaitsSignal || _disposed || _sosSignalling)
        return;
    const QString room = _effectiveRoom(QString());
    const QString name = _effectiveName(QString());
    const QString socket = _sessionText(PttSessionKeys::socketId).trimmed();
    // The server takes an SOS only from a socket that joined the room.
    const auto live = socketId();
    // The stored id may still belong to the previous connection. With a1 stored and b2 live, the
    // signal waits another sosSignalRetryMs, until the resynchronisation has stored the new id and
    // the room is joined.
    if (!isConnected() || !_joinedRoom || room.isEmpty() || name.isEmpty() || socket.isEmpty() || !live || *live != socket) {
        _scheduleSosSignalRetry();
        return;
    }
    VoiceTrace::event(QStringLiteral("sos.signal_retry"), { { QStringLiteral("request_id"), _sosRequestId.value_or(QString()) } });
    startDetached(_signalSosStart(room, name, socket), QStringLiteral("SocketService.sosRetry"));
}

QCoro::Task<> SocketService::sosEnd()
{
    const auto guard = _lifetime.guard();
    // Ending never asks the feature policy: a switched-off feature must not keep an SOS running.
    _sosAwaitsSignal = false;
    // The handle is zeroed along with the cancel, because _scheduleSosSignalRetry takes any other
    // value for a pending timer.
    if (_sosRetryTimer)
        _clock.cancel(std::exchange(_sosRetryTimer, 0));
    stopRecord();
    const QString room = _effectiveRoom(QString());
    const QString name = _effectiveName(QString());
    const QString socket = _sessionText(PttSessionKeys::socketId).trimmed();
    QString requestId;
    // The id of my own SOS comes first, then that of a state decided locally. Failing both, a
    // fresh one is made, so the end can still be sent and filed.
    if (_sosRequestId)
        requestId = *_sosRequestId;
    else if (_sosState.local() && _sosState.requestId())
        requestId = *_sosState.requestId();
    else
        requestId = _newSosRequestId();

    if (isConnected() && !room.isEmpty() && !name.isEmpty() && !socket.isEmpty()) {
        const QJsonObject payload { { QStringLiteral("room"), room }, { QStringLiteral("name"), name },
            { QStringLiteral("socket_id"), socket }, { QStringLiteral("request_id"), requestId },
            { QStringLiteral("priority"), QStringLiteral("emergency") }, { QStringLiteral("interrupt_floor"), false },
            { QStringLiteral("action"), QStringLiteral("end") } };
        const auto answer = co_await _socketRequestResponseWithTimeout(kEndSos, payload);
        if (!guard)
            co_return;
        // Kept in a local variable because _clearLocalSos can reset _sosState when the list
        // becomes empty, and the filing below still needs this reason and status.
        SosPriorityCallState state = answer
            ? SosPriorityCallState::fromEndAck(answer->toVariant(), name, requestId, room, socket)
            : SosPriorityCallState::fromEndAck(QVariantMap { { QStringLiteral("status"), QStringLiteral("timeout") },
                                                   { QStringLiteral("reason_code"), QStringLiteral("sos_end_timeout") } },
                name, requestId, room, socket);
        _sosState = state;
        // Done whatever the answer was: a refusal or a timeout does not keep the SOS running here,
        // and its status goes into the filing.
        _clearLocalSos(socket);
        startDetached(_submitSosEvent(room, SosEventType::end, state.reasonCode().value_or(QString()), requestId,
                          sosPriorityStatusName(state.status())),
            QStringLiteral("SocketService.sosEvent"));
        co_return;
    }
    _clearLocalSos(socket);
    _emitGuardrailNotice(kLocalCleanup, kLocalCleanupMessage, false, true, true);
    // A filing needs a channel. Without a room the end stays local and is shown as a disabled
    // submission.
    if (!room.isEmpty())
        startDetached(_submitSosEvent(room, SosEventType::end, kLocalCleanup, requestId, QStringLiteral("local_cleanup")),
            QStringLiteral("SocketService.sosEvent"));
    else
        _emitSosSubmissionState(SosEventType::end, SosEventSubmissionStatus::disabled);
}

// --- the SOS list ----------------------------------------------------------------------------

void SocketService::_clearLocalSos(const QString &socket)
{
    const QString mine = _sosRequestId.value_or(QString());
    // An entry goes when it matches the socket or my request, which also catches an SOS listed
    // under an earlier connection. The emptiness tests keep a missing id from matching entries
    // that lack one.
    _activeSos.removeIf(
        [&](const SosModel &m) { return (!socket.isEmpty() && m.socketId == socket) || (!mine.isEmpty() && m.requestId == mine); });
    const QString stored = _sessionText(PttSessionKeys::socketId).trimmed();
    // My request is forgotten only when the cleared socket is the stored one or no id is stored;
    // clearing another socket's entry leaves it alone.
    if (stored.isEmpty() || stored == socket) {
        _sosRequestId.reset();
        _sosAwaitsSignal = false;
    }
    // While other SOS calls remain, the shared state is kept, as it may describe one of them.
    if (_activeSos.isEmpty())
        _sosState = SosPriorityCallState();
    if (!_disposed)
        Q_EMIT sosEnded(_activeSos);
}

void SocketService::_upsertActiveSos(const SosModel &model)
{
    // The first entry with the same socket or the same request is overwritten in its place. A
    // listed a1 with sos-5 is replaced by b2 with sos-5, while an empty request id matches by
    // socket alone.
    for (SosModel &existing : _activeSos) {
        if (existing.socketId == model.socketId || (!model.requestId.isEmpty() && existing.requestId == model.requestId)) {
            existing = model;
            return;
        }
    }
    _activeSos.append(model);
}

void SocketService::_onStartSos(const QJsonValue &payload)
{
    const QVariant data = payload.toVariant();
    const SosModel model = SosModel::fromJson(payload.toObject().toVariantMap());
    const SosPriorityCallState remote = SosPriorityCallState::fromRemoteEvent(data, SosPriorityStatus::granted);
    // One person's SOS raised again from a new connection replaces its older entry.
    _upsertActiveSos(model);
    _sosState = remote;
    const QString who = model.socketId.trimmed();
    const QString me = _sessionText(PttSessionKeys::socketId).trimmed();
    // My own SOS can come back as an event, and it must not stop the recording that its grant
    // started. Someone else's SOS stops mine and shows the floor as busy.
    if (!who.isEmpty() && who != me) {
        stopRecord();
        _publishFloorState(
            floorStateOf(PttFloorStatus::busy, model.name, model.room, remote.requestId(), QStringLiteral("sos_priority_active"), false));
    }
    if (!_disposed)
        Q_EMIT sosStarted(_activeSos);
}

void SocketService::_onEndSos(const QJsonValue &payload)
{
    const QVariant data = payload.toVariant();
    const SosModel model = SosModel::fromJson(payload.toObject().toVariantMap());
    const SosPriorityCallState remote = SosPriorityCallState::fromRemoteEvent(data, SosPriorityStatus::ended);
    _activeSos.removeIf(
        [&](const SosModel &m) { return m.socketId == model.socketId || (!model.requestId.isEmpty() && m.requestId == model.requestId); });
    // The shared state takes the end when it described this SOS or when none is left; otherwise it
    // still belongs to another running one.
    if (_sosState.socketId() == model.socketId || _activeSos.isEmpty())
        _sosState = remote;
    // Lifts the busy state that _onStartSos published, recognised by its reason. A floor state
    // with another reason is left as it is.
    if (_activeSos.isEmpty() && _floorState.reasonCode() == QStringLiteral("sos_priority_active"))
        _publishFloorState(PttFloorControlState());
    if (!_disposed)
        Q_EMIT sosEnded(_activeSos);
}

// --- filing with the customer server ---------------------------------------------------------

std::shared_ptr<CustomerSosEventReporter> SocketService::_sosReporter()
{
    // Built by the composition over the shared customer client; a missing client fails here.
    if (!_sosReporterInstance)
        _sosReporterInstance = sl().get<CustomerSosEventReporter>();
    return _sosReporterInstance;
}

QCoro::Task<> SocketService::_submitSosEvent(
    QString channel, SosEventType type, QString reasonCode, QString requestId, QString signalingStatus)
{
    const auto guard = _lifetime.guard();
    // Shown before the reporter is asked, so listeners see a pending submission first and its
    // outcome afterwards.
    _emitSosSubmissionState(type, SosEventSubmissionStatus::pending);
    SosEventSubmissionStatus status = SosEventSubmissionStatus::failed;
    try {
        // The filing does not keep the reporter: once its owners let it go (the service and the
        // composition), it stops at its next answer instead of using the store and clock it was lent.
        SosEventPayload payload { type, _clock.nowUtc(), requestId, nonEmpty(channel), signalingStatus, nonEmpty(reasonCode) };
        // The shared pointer returned by _sosReporter is a temporary that ends with this
        // statement. Written as one expression with the await, it would live until the answer and
        // keep the reporter alive. An exception from the lookup also lands in the catch below.
        QCoro::Task<SosEventReportResult> submission = _sosReporter()->submit(std::move(payload));
        const SosEventReportResult result = co_await std::move(submission);
        // A queued event still has its delivery ahead, so it stays pending; a missing policy or
        // endpoint counts as disabled, and the remaining skips as failed.
        switch (result) {
        case SosEventReportResult::sent:
            status = SosEventSubmissionStatus::acknowledged;
            break;
        case SosEventReportResult::queued:
            status = SosEventSubmissionStatus::pending;
            break;
        case SosEventReportResult::skippedPolicyUnavailable:
        case SosEventReportResult::skippedEndpointUnavailable:
            status = SosEventSubmissionStatus::disabled;
            break;
        case SosEventReportResult::skippedQueueDisabled:
        case SosEventReportResult::skippedServerDenied:
            status = SosEventSubmissionStatus::failed;
            break;
        }
    } catch (const std::exception &error) {
        VoiceTrace::event(QStringLiteral("sos.report_failed"), { { QStringLiteral("error"), QString::fromUtf8(error.what()) } });
        status = SosEventSubmissionStatus::failed;
    }
    // The service may have gone while the filing was out; the status is then dropped.
    if (guard)
        _emitSosSubmissionState(type, status);
}

void SocketService::_emitSosSubmissionState(SosEventType type, SosEventSubmissionStatus status)
{
    if (!_disposed)
        Q_EMIT sosSubmission(SosEventSubmissionState { status, submissionMessage(type, status) });
}

void SocketService::_auditSos(const QString &outcome, bool channelScopePresent, const QString &reason, const QString &trigger)
{
    try {
        // Kept by the service, like the floor's records: a record still on its way when the
        // service goes stops at its answer instead of using the store and clock it was lent.
        if (!_auditReporter) {
            // A registered reporter is preferred, so its instance is shared with its other users;
            // otherwise one is built over the named HTTP client.
            _auditReporter = sl().isRegistered<ClientAuditActionReporter>()
                ? sl().get<ClientAuditActionReporter>()
                : std::make_shared<ClientAuditActionReporter>(sl().get<HttpClient>(QStringLiteral("updateHttpClient")), _prefs, _clock);
        }
        // An outcome text that is not recognised is recorded as requested. Errors of the record
        // itself are ignored once it is detached; the catch below is for those thrown while the
        // reporter is obtained or the record is started.
        startDetachedIgnoringErrors(_auditReporter->record(ClientAuditActionCategory::sos,
            clientAuditActionOutcomeFromWire(outcome).value_or(ClientAuditActionOutcome::requested), nonEmpty(trigger), nonEmpty(reason),
            channelScopePresent));
    } catch (...) {
        // Without a customer client nothing can be audited; that is a wiring fault, said loudly.
        GuardedZone::report(std::current_exception(), QStringLiteral("SocketService.auditSos"));
    }
}

} // namespace zelmor
