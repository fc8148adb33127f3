// Staying on the channel without the user's help: rejoin with back-off, the recovery watchdog,
// the rebuild from scratch, media-loss rejoins, the server's refusals, network transitions,
// transport trouble, the admission refresh and the resynchronisation after a reconnect.
#include "application/data/data_sources/socket/socket_service.h"

#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/helper/json_text.h"
#include "core/live_state/live_state_feed.h"
#include "core/network/connectivity_service.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/location/device_position.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/voice/voice_lifecycle.h"
#include "sfu/producer.h"
#include "sfu/transport.h"
#include "socketio/socket.h"

#include <QJsonDocument>

#include <array>

namespace zelmor {

namespace {

// Waits in milliseconds, indexed by the attempt number; the last entry is also the ceiling for
// every later attempt.
constexpr std::array<qint64, 6> kBackoffMs { 1'000, 2'000, 4'000, 8'000, 15'000, 30'000 };

// Yields the word null when the value has no text form, so a caller that must tell a missing value
// from a real one has to test for undefined and null first, as _onPttError does.
QString textForm(const QJsonValue &value)
{
    return jsonValueText(value).value_or(QStringLiteral("null"));
}

} // namespace

// The attempt is clamped into the table: 0 gives 1'000 ms, 3 gives 8'000 ms, and 9 is cut to index
// 5 and gives 30'000 ms. A negative attempt gets the first entry.
qint64 SocketService::rejoinBackoffMs(int attempt)
{
    return kBackoffMs[std::clamp<qsizetype>(attempt, 0, qsizetype(kBackoffMs.size()) - 1)];
}

// --- is a session wanted -----------------------------------------------------------------------

bool SocketService::_hasActiveJoinSession() const
{
    // A stored display name is required in each case, while the room may come from the stored
    // session or from _wantedRoom. The rejoin timer and the watchdog ask this again when they
    // fire, so disposing the service or clearing the name makes them stop at their next turn.
    if (_disposed || _sessionText(PttSessionKeys::displayName).trimmed().isEmpty())
        return false;
    return !_sessionText(PttSessionKeys::roomName).trimmed().isEmpty() || !_wantedRoom.value_or(QString()).trimmed().isEmpty();
}

// Takes the snapshot by which resyncAfterReconnect decides whether a rejoin is needed. A producer
// that is still held but closed counts as absent.
SessionWholeness SocketService::_sessionNow()
{
    return SessionWholeness(_voice->phase(), isConnected(), _joinedRoom, _rejoinRoom(), _sendTransport != nullptr,
        _recvTransport != nullptr, _allowsCustomerFeature(CustomerFeature::webrtcPtt), _producer && !_producer->closed());
}

// --- rejoin with back-off ----------------------------------------------------------------------

void SocketService::_scheduleRejoin(const QString &why)
{
    // The pending timer is replaced, so several causes of trouble still lead to one rejoin. This
    // comes before the session check: a call without a wanted session also removes the old timer.
    _cancelTimer(_rejoinTimer);
    const bool wanted = _hasActiveJoinSession();
    VoiceTrace::event(QStringLiteral("rejoin.scheduled"),
        { { QStringLiteral("why"), why }, { QStringLiteral("attempt"), _rejoinAttempt }, { QStringLiteral("has_session"), wanted } });
    if (!wanted)
        return;
    // The attempt number advances when a rejoin is scheduled, not when it fails. With
    // _rejoinAttempt at 2 the back-off is 4'000 ms and the next call uses 3; if the guardrails ask
    // for 5'000 ms, the longer wait wins.
    const qint64 backoff = rejoinBackoffMs(_rejoinAttempt++);
    const qint64 delay = std::max(backoff, _guardrails.reconnectDecision().delayMs);
    _rejoinTimer = _clock.schedule(delay, this, [this, why] {
        // Zero means that no rejoin is pending, which is what _onRecoveryTick tests, so the handle
        // of a fired timer must not stay behind.
        _rejoinTimer = 0;
        _onRejoinTimer(why);
    });
}

void SocketService::_onRejoinTimer(const QString &why)
{
    if (!_hasActiveJoinSession())
        return;
    // A join already being built is left to finish, and the timer is set again instead of starting
    // a second one. This also advances the attempt, so the waits grow meanwhile.
    if (_voice->isProgressing()) {
        VoiceTrace::event(QStringLiteral("rejoin.waited_for_join"), { { QStringLiteral("why"), why } });
        _scheduleRejoin(why);
        return;
    }
    // The next one stays pending as a safety net until a join succeeds.
    _scheduleRejoin(why);
    // Started after the timer is set: _rejoinSucceeded cancels whatever is pending, and a timer
    // set later could outlive a join that had already succeeded.
    startDetached(_rejoinNow(why), QStringLiteral("SocketService.rejoin"));
}

QCoro::Task<> SocketService::_rejoinNow(QString why)
{
    Q_UNUSED(why);
    // Taken before the first await and tested after it, because the service may be destroyed while
    // connect is pending and its members must not be touched then.
    const auto guard = _lifetime.guard();
    try {
        co_await connect();
        if (!guard)
            co_return;
        co_await resyncAfterReconnect();
    } catch (...) {
        // The pending rejoin tries again.
    }
}

// Clears what the recovery counts by, so the next outage begins with the shortest wait. The
// watchdog is left running here, since its ticks also repair a missing stream on a joined channel.
void SocketService::_rejoinSucceeded()
{
    _cancelTimer(_rejoinTimer);
    _rejoinAttempt = 0;
    _recoveryStartedAtMs.reset();
    _isReconnecting = false;
    _guardrails.recordReconnectSucceeded();
}

// --- recovery watchdog -------------------------------------------------------------------------

void SocketService::_startRecoveryWatchdog()
{
    // A running ticker is kept, so each recovery path can call this without shifting the rhythm of
    // the ticks.
    if (_recoveryWatchdog || _disposed)
        return;
    _recoveryWatchdog = std::make_unique<Ticker>(_clock, recoveryWatchdogMs, this, [this] { _onRecoveryTick(); });
}

void SocketService::_stopRecoveryWatchdog()
{
    _recoveryWatchdog.reset();
    _recoveryStartedAtMs.reset();
}

// Decides in a fixed order: without a wanted session it stops itself, a join in progress is left
// alone, a joined channel is checked for a missing stream, and otherwise it makes sure that a
// rejoin is pending and rebuilds once the outage has lasted rebuildAfterMs.
void SocketService::_onRecoveryTick()
{
    if (!_hasActiveJoinSession()) {
        // Destroying the ticker inside its own tick is safe: it only touches shared state.
        _stopRecoveryWatchdog();
        return;
    }
    if (_voice->isProgressing())
        return;
    // Both are needed to call the outage over: a connected socket that has not joined a room still
    // goes on to the rejoin below.
    if (isConnected() && _joinedRoom) {
        _recoveryStartedAtMs.reset();
        _rejoinAttempt = 0;
        _repairWhateverIsMissing();
        return;
    }
    const qint64 now = _clock.monotonicMs();
    if (!_recoveryStartedAtMs)
        _recoveryStartedAtMs = now;
    _isReconnecting = true;
    // With no rejoin pending, this tick sets one and leaves the rebuild to a later tick, so the
    // lighter remedy gets its turn first.
    if (!_rejoinTimer) {
        _scheduleRejoin(QStringLiteral("watchdog_no_session"));
        return;
    }
    if (now - *_recoveryStartedAtMs >= rebuildAfterMs) {
        // The outage is timed afresh from each rebuild; otherwise the following ticks would find
        // the limit still exceeded and tear down the session being built.
        _recoveryStartedAtMs = now;
        _rebuildSessionFromScratch();
    }
}

void SocketService::_repairWhateverIsMissing()
{
    if (!_hasActiveJoinSession())
        return;
    const VoicePhase phase = _voice->phase();
    if (isBuildingPhase(phase) || phase == VoicePhase::leaving)
        return;
    // A live producer means there is nothing to repair. Without a send transport there is nothing
    // to produce on, so that case is left alone as well.
    if (_producer && !_producer->closed())
        return;
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt) || !_sendTransport)
        return;
    const qint64 now = _clock.monotonicMs();
    if (_lastSendRepairAtMs && now - *_lastSendRepairAtMs < sendRepairSpacingMs)
        return;
    // Stamped before the attempt, so a repair that fails also counts towards the spacing and the
    // ticks do not start one after another.
    _lastSendRepairAtMs = now;
    _voice->_move(VoicePhase::degradedSend, QStringLiteral("watchdog"), QStringLiteral("on the channel with no stream on it"));
    VoiceTrace::event(QStringLiteral("repair.send_path"), { { QStringLiteral("missing"), _voice->whatIsMissing() } });
    const auto guard = _lifetime.guard();
    // The service and the guard are passed as parameters, not captured: captures live in the
    // temporary lambda object, which is gone after this statement, while parameters are kept in
    // the coroutine's own frame across the await.
    startDetached(
        [](SocketService *self, Lifetime::Guard guard) -> QCoro::Task<> {
            co_await self->produceAudio();
            // The phase returns to ready only when a live producer exists, so a produce that ended
            // without one is not reported as repaired.
            if (guard && self->_producer && !self->_producer->closed())
                self->_voice->_move(VoicePhase::ready, QStringLiteral("watchdog"), QStringLiteral("the stream is back"));
        }(this, guard),
        QStringLiteral("SocketService.repairSendPath"));
}

void SocketService::_rebuildSessionFromScratch()
{
    // Traced before anything is cleared, because the steps below drop the room and the socket
    // whose values are recorded here.
    VoiceTrace::event(QStringLiteral("session.rebuilt_from_scratch"),
        { { QStringLiteral("room"), _joinedRoom ? QVariant(*_joinedRoom) : QVariant() },
            { QStringLiteral("socket_id"), socketId() ? QVariant(*socketId()) : QVariant() } });
    _takeDownSocketQuietly();
    _joinedRoom.reset();
    _joinedName.reset();
    _joinRequestInFlight = false;
    // Passes true where _rejoinAfterMediaLoss passes false: a rebuild from scratch does not ask to
    // keep the microphone open for the next join.
    _closeChannelMediaState(true);
    startDetached(_clearRtcAdmission(), QStringLiteral("SocketService.clearRtcAdmission"));
    _guardrails.recordNetworkChanged();
    // The rejoin scheduled below therefore waits 1'000 ms, unless the guardrails ask for longer.
    _rejoinAttempt = 0;
    _isReconnecting = true;
    _scheduleRejoin(QStringLiteral("session_rebuilt"));
}

// Starts over with a new permit for the room the server asked for. A blank room falls back to the
// rejoin room. Both texts are taken by value because the caller starts this detached and its own
// strings are gone by the time an await resumes.
QCoro::Task<> SocketService::_rebuildAfterAdmissionMismatch(QString room, QString name)
{
    const auto guard = _lifetime.guard();
    room = _effectiveRoom(room.trimmed().isEmpty() ? _rejoinRoom().value_or(QString()) : room);
    name = _effectiveName(name);
    if (!room.isEmpty())
        _wantedRoom = room;
    // In call mode the name stays in memory as _callName and the stored display name is not
    // overwritten; otherwise it is stored, since the later rejoin reads it from the session.
    if (!name.isEmpty() && isCallMode()) {
        _callName = name;
    } else if (!name.isEmpty()) {
        co_await _prefs.setStringValue(PttSessionKeys::displayName, name);
        if (!guard)
            co_return;
    }
    // Awaited here, so the clearing of the old permit has finished before the rejoin is scheduled.
    co_await _clearRtcAdmission();
    if (!guard)
        co_return;
    _joinedRoom.reset();
    _joinedName.reset();
    _joinRequestInFlight = false;
    _isReconnecting = true;
    // _forceNetworkRecovery returns early while this flag is set; clearing it lets a later network
    // transition start a recovery again.
    _networkRecoveryRunning = false;
    // An outage already being timed keeps its start, so repeated trouble does not push the
    // watchdog's rebuild further away.
    if (!_recoveryStartedAtMs)
        _recoveryStartedAtMs = _clock.monotonicMs();
    _startRecoveryWatchdog();
    _rejoinAttempt = 0;
    _takeDownSocketQuietly();
    _closeChannelMediaState(true);
    _scheduleRejoin(QStringLiteral("channel_permit_mismatch"));
}

// --- media loss and the server's refusals -------------------------------------------------------

void SocketService::_rejoinAfterMediaLoss()
{
    const qint64 now = _clock.monotonicMs();
    // Reports that follow closely are dropped, because each rejoin closes the channel media and
    // would undo the join started by the report before it.
    if (_lastMediaLossRejoinAtMs && now - *_lastMediaLossRejoinAtMs < mediaLossRejoinSpacingMs)
        return;
    _lastMediaLossRejoinAtMs = now;
    const QString room = _effectiveRoom(_rejoinRoom().value_or(QString()));
    const QString name = _effectiveName(_sessionText(PttSessionKeys::displayName));
    if (room.isEmpty() || name.isEmpty())
        return;
    VoiceTrace::event(QStringLiteral("rejoin.after_media_loss"), { { QStringLiteral("room"), room } });
    _joinedRoom.reset();
    _joinedName.reset();
    _joinRequestInFlight = false;
    // The microphone stays open for the next join.
    _closeChannelMediaState(false);
    // Without a socket the loss is handed to the back-off and the watchdog. With one still up, the
    // room is joined on it at once.
    if (!isConnected()) {
        _isReconnecting = true;
        if (!_recoveryStartedAtMs)
            _recoveryStartedAtMs = now;
        _startRecoveryWatchdog();
        _rejoinAttempt = 0;
        _scheduleRejoin(QStringLiteral("media_loss_without_socket"));
        return;
    }
    startDetached(joinRoom(room, name), QStringLiteral("SocketService.mediaLossRejoin"));
}

void SocketService::_onPttError(const QJsonValue &payload)
{
    VoiceTrace::event(QStringLiteral("service.refused"), { { QStringLiteral("answer"), textForm(payload) } });
    if (!payload.isObject())
        return;
    const QJsonObject map = payload.toObject();
    const QString code = map.value(QStringLiteral("code")).toString();
    // Either the code or the flag is enough, and this is tested before rejoin_required, so a wrong
    // permit leads to a new one and not to a rejoin with the old. The flag has to be a JSON true;
    // the text "true" or the number 1 does not count.
    if (code == QLatin1String("channel_mismatch") || map.value(QStringLiteral("admission_required")) == QJsonValue(true)) {
        QString asked;
        // The first spelling that is present and not null wins. With asked_room null and askedRoom
        // set, the second one is used; with neither, the rejoin room is taken.
        for (const char *key : { "asked_room", "askedRoom" }) {
            const QJsonValue value = map.value(QLatin1String(key));
            if (!value.isUndefined() && !value.isNull()) {
                asked = textForm(value);
                break;
            }
        }
        if (asked.isEmpty())
            asked = _rejoinRoom().value_or(QString());
        startDetached(_rebuildAfterAdmissionMismatch(asked, QString()), QStringLiteral("SocketService.permitMismatch"));
        return;
    }
    // Other refusals have been traced above and change nothing in the session.
    if (map.value(QStringLiteral("rejoin_required")) != QJsonValue(true))
        return;
    if (code == QLatin1String("no_stream")) {
        // The join itself is kept: a new producer is built while the channel state is read again,
        // neither waiting for the other.
        startDetached(_produceAgainAfterNoStream(), QStringLiteral("SocketService.noStream"));
        startDetached(syncChannelState(QStringLiteral("no_stream")), QStringLiteral("SocketService.noStreamSync"));
        return;
    }
    _rejoinAfterMediaLoss();
}

// The server has no stream of ours on the channel: a producer still held here is one it lost, and
// a produce that finds it looking live would do nothing, leaving a granted press unheard.
QCoro::Task<> SocketService::_produceAgainAfterNoStream()
{
    const auto guard = _lifetime.guard();
    // Read before the producer is closed and asked again after the await, so the audio resumes
    // only if the wish to be heard held at both moments; a press released in between stays silent.
    const bool wanted = _wantsToBeHeard();
    _closeProducer();
    co_await produceAudio();
    if (!guard)
        co_return;
    if (wanted && _wantsToBeHeard())
        _resumeLocalProducer(QStringLiteral("stream_lost_while_transmitting"));
    _readyAgainAfterProduce(QStringLiteral("signaling"));
}

// A produce outside a join leaves the lifecycle at producerPreparing, where it would pass for a
// join being built and hold the rejoin timer and the watchdog back until the phase limit.
void SocketService::_readyAgainAfterProduce(const QString &owner)
{
    // Both conditions matter: a produce that failed must not pass for ready, and a phase that has
    // moved on meanwhile, for instance to recovering, must not be overwritten.
    if (_hasLiveProducer() && _voice->phase() == VoicePhase::producerPreparing)
        _voice->_move(VoicePhase::ready, owner, QStringLiteral("the stream is back"));
}

// --- the signalling socket dropped ---------------------------------------------------------------

void SocketService::_handleUnexpectedDisconnect(const QString &reasonCode)
{
    const bool wanted = _hasActiveJoinSession();
    VoiceTrace::event(QStringLiteral("signaling.dropped"),
        { { QStringLiteral("why"), reasonCode }, { QStringLiteral("has_session"), wanted },
            { QStringLiteral("room"), _joinedRoom ? QVariant(*_joinedRoom) : QVariant() } });
    _guardrails.recordDisconnect();
    // The drop has been recorded with the guardrails by now. Without a wanted session it ends
    // here, with no floor state, no disconnected signal and no rejoin.
    if (!wanted)
        return;
    _voice->_move(VoicePhase::recovering, QStringLiteral("signaling"), reasonCode);
    _connectAttemptInFlight = false;
    _isReconnecting = true;
    _joinRequestInFlight = false;
    stopRecord();
    startDetached(_resetMediaSession(), QStringLiteral("SocketService.dropReset"));
    _publishFloorState(
        PttFloorControlState::reconnecting(_sessionText(PttSessionKeys::displayName), reasonCode, _sessionText(PttSessionKeys::roomName)));
    if (!_recoveryStartedAtMs)
        _recoveryStartedAtMs = _clock.monotonicMs();
    _startRecoveryWatchdog();
    if (_guardrails.quality() == ClientConnectivityQuality::lowConnectivity)
        _emitGuardrailNotice(reasonCode, poorConnectionMessage, true);
    _joinedRoom.reset();
    _joinedName.reset();
    if (!_disposed)
        Q_EMIT disconnected();
    // Comes after the disconnected signal: if a directly connected listener has ended the session,
    // _scheduleRejoin finds none wanted and sets no timer.
    _scheduleRejoin(reasonCode);
}

// --- network transitions -------------------------------------------------------------------------

void SocketService::_watchNetworkTransitions()
{
    try {
        ConnectivityService &connectivity = ConnectivityService::instance();
        _connectivitySubscription = QObject::connect(
            &connectivity, &ConnectivityService::connectivityChanged, this, [this](const QList<ConnectivityResult> &results) {
                // A list equal to the one before says nothing new.
                if (_lastConnectivity && *_lastConnectivity == results)
                    return;
                _lastConnectivity = results;
                _handleConnectivityChanged(results);
            });
        // Subscribed after the handler is connected, so a report made right away is already heard.
        connectivity.subscribe();
    } catch (...) {
        // No watch then: the socket's own disconnects still drive recovery.
    }
}

void SocketService::_handleConnectivityChanged(const QList<ConnectivityResult> &results)
{
    // One entry other than none is enough to count as online. An empty list counts as offline,
    // since all_of holds for an empty range.
    const bool offline = std::all_of(results.cbegin(), results.cend(), [](ConnectivityResult r) { return r == ConnectivityResult::none; });
    if (offline) {
        AppNotifications::instance().warning(offlineMessage, QStringLiteral("network-state"), QStringLiteral("wifi_off"));
    } else {
        AppNotifications::instance().resolve(QStringLiteral("network-state"));
        _liveState->refillNeeded(QStringLiteral("connection-returned"));
    }
    // Every change is passed on, the offline ones included, so the observer can follow the passage
    // from one network to the next. Recovery is forced only when a network is there to reconnect
    // over.
    const auto transition = _networkTransitions.observe(results, _hasActiveJoinSession());
    if (transition && !transition->isOffline())
        _forceNetworkRecovery(transition->reasonCode());
}

void SocketService::_forceNetworkRecovery(const QString &reasonCode)
{
    // Done ahead of the checks, so a network change shortens the next wait even when a recovery is
    // already running.
    _guardrails.recordNetworkChanged();
    _rejoinAttempt = 0;
    if (!_hasActiveJoinSession() || _networkRecoveryRunning)
        return;
    // While this is set, further transitions reset the attempt count but do not take down the
    // socket that is being brought back.
    _networkRecoveryRunning = true;
    // Listeners go first, so the old socket's disconnect does not run the handler again.
    _takeDownSocketQuietly();
    _handBackAccountLink();
    // Called directly because the old socket's listeners are gone; the phase, the media, the floor
    // state and the rejoin still have to go through the usual steps of a drop.
    _handleUnexpectedDisconnect(reasonCode);
}

// --- media transports ----------------------------------------------------------------------------

void SocketService::_onTransportTrouble(const QString &state)
{
    if (state == QLatin1String("connected")) {
        // The delayed check below reads an empty stamp as a transport that has healed.
        _transportTroubleAtMs.reset();
        return;
    }
    if (state != QLatin1String("failed") && state != QLatin1String("disconnected"))
        return;
    // Counted before the session and spacing checks, so each report reaches the metrics even when
    // it starts no rebuild.
    _callQuality->recordIceFailure();
    if (!_hasActiveJoinSession())
        return;
    const qint64 now = _clock.monotonicMs();
    if (_transportTroubleAtMs && now - *_transportTroubleAtMs < transportTroubleSpacingMs)
        return;
    _transportTroubleAtMs = now;
    const bool failed = state == QLatin1String("failed");
    // Even without a grace the rebuild waits for the next turn: the transport is mid-callback.
    const qint64 grace = failed ? 0 : transportDisconnectGraceMs;
    const int generation = _mediaGeneration;
    _later(grace, [this, state, failed, generation] {
        if (!_hasActiveJoinSession())
            return;
        // A connected report during the grace cleared the stamp, and the rebuild is dropped. After
        // failed it goes ahead whatever the stamp says.
        if (!failed && !_transportTroubleAtMs)
            return;
        // The channel media were closed meanwhile (a media-loss rejoin answering the server's own
        // report of this loss): the transport is gone and a join is being built on the same socket,
        // which a rebuild would tear down. The new transports' trouble counts afresh.
        if (_mediaGeneration != generation) {
            _transportTroubleAtMs.reset();
            return;
        }
        _publishFloorState(PttFloorControlState::reconnecting(
            _sessionText(PttSessionKeys::displayName), QStringLiteral("media_transport_") + state, _rejoinRoom().value_or(QString())));
        if (!_recoveryStartedAtMs)
            _recoveryStartedAtMs = _clock.monotonicMs();
        _startRecoveryWatchdog();
        _rebuildSessionFromScratch();
    });
}

// --- admission refresh and resynchronisation -------------------------------------------------------

QCoro::Task<> SocketService::_refreshRtcAdmissionForRejoin()
{
    if (isCallMode() || !_admissionRefresher)
        co_return;
    const QString channel = _sessionText(PttSessionKeys::activeChannelId).trimmed();
    if (channel.isEmpty())
        co_return;
    try {
        co_await _admissionRefresher(channel);
    } catch (const AccountRepositoryException &error) {
        // A transport failure says nothing about the permit: the stored admission is tried.
        const auto state = error.state();
        const bool transport = error.retryable()
            || (state
                && (*state == CustomerErrorState::networkUnavailable || *state == CustomerErrorState::timeout
                    || *state == CustomerErrorState::serviceUnavailable || *state == CustomerErrorState::serverError
                    || *state == CustomerErrorState::rateLimited));
        // A terminal denial that is no transport failure reaches the caller; the other errors
        // caught here end quietly. The rethrow passes the catch-all beside it, because handlers of
        // one try block do not catch each other's exceptions.
        if (!transport && CustomerErrorClassification::fromRtcAdmissionDenial(error.code()).terminal)
            throw;
    } catch (...) { }
}

QCoro::Task<> SocketService::resyncAfterReconnect()
{
    const auto guard = _lifetime.guard();
    if (_voice->isProgressing()) {
        VoiceTrace::event(QStringLiteral("resync.waited_for_join"));
        co_return;
    }
    const SessionWholeness now = _sessionNow();
    // A reconnect that cost nothing keeps the room and its media; joining again would interrupt a
    // working channel.
    if (now.lostNothing()) {
        VoiceTrace::event(QStringLiteral("resync.nothing_was_lost"),
            { { QStringLiteral("room"), _joinedRoom ? QVariant(*_joinedRoom) : QVariant() },
                { QStringLiteral("phase"), voicePhaseName(_voice->phase()) }, { QStringLiteral("lost"), now.whatWasLost() } });
        co_return;
    }
    VoiceTrace::event(QStringLiteral("resync.rebuilding"),
        { { QStringLiteral("lost"), now.whatWasLost() }, { QStringLiteral("phase"), voicePhaseName(_voice->phase()) } });
    if (const auto id = socketId(); id && !id->isEmpty() && !isCallMode()) {
        // The SOS code identifies this client by the stored id, and _retrySosSignal waits until it
        // equals the live one, so the new connection's id has to be written here.
        co_await _prefs.setStringValue(PttSessionKeys::socketId, *id);
        if (!guard)
            co_return;
    }
    const QString room = _rejoinRoom().value_or(QString()).trimmed();
    const QString name = _sessionText(PttSessionKeys::displayName).trimmed();
    if (room.isEmpty() || name.isEmpty())
        co_return;
    // The membership belonged to the lost connection. Left in place, it would make the watchdog
    // take the channel for joined as soon as the socket is up.
    _joinedRoom.reset();
    _joinedName.reset();
    _joinRequestInFlight = false;
    startDetached(joinRoom(room, name), QStringLiteral("SocketService.resyncJoin"));
    _scheduleRestoreAfterRejoin(room, name);
}

void SocketService::_scheduleRestoreAfterRejoin(const QString &room, const QString &name)
{
    // Runs after a fixed delay and does not await the join, which is why the restore starts by
    // checking the connection and the SOS retry checks the room for itself.
    _later(restoreAfterRejoinMs,
        [this, room, name] { startDetached(_restoreAfterRejoin(room, name), QStringLiteral("SocketService.restore")); });
}

// The room and name are the rejoin's; the SOS raised again reads the stored ones, as its retry does.
QCoro::Task<> SocketService::_restoreAfterRejoin([[maybe_unused]] QString room, [[maybe_unused]] QString name)
{
    const auto guard = _lifetime.guard();
    if (!isConnected())
        co_return;
    // Sends the whisper and microphone states held here once more, since the earlier reports went
    // out on the previous connection.
    co_await whisper(_whisperStatus);
    if (!guard)
        co_return;
    co_await sendMicStatus(_isMute);
    if (!guard)
        co_return;
    // A failure while reading the permission or the position is swallowed, so that the SOS step
    // below is still reached.
    try {
        const LocationTelemetryPermissionState permission = co_await _currentLocationPermissionState();
        if (!guard)
            co_return;
        if (_locationTelemetryDecision(permission).allowed && _maySharePosition()) {
            // This desktop build has no live position service: the last known one is what exists.
            const auto position = co_await DevicePositionSource::instance().lastKnown();
            if (!guard)
                co_return;
            if (position)
                sendLocation(*position);
        }
    } catch (...) { }
    if (!guard)
        co_return;
    const QString mine = _sessionText(PttSessionKeys::socketId).trimmed();
    if (mine.isEmpty() || !isConnected())
        co_return;
    // My SOS lives until it is ended: the new connection raises it again under its request id (its
    // filing keeps that id's key, so the server keeps one record), by the same retry that sends one
    // raised without a connection, once this connection is in the channel.
    if (!_sosRequestId || _sosAwaitsSignal || _sosSignalling || !_hasActiveSosOf(mine) || !_allowsCustomerFeature(CustomerFeature::sos))
        co_return;
    VoiceTrace::event(QStringLiteral("sos.reannouncing"), { { QStringLiteral("request_id"), *_sosRequestId } });
    // Set before the call, because _retrySosSignal returns at once without it. If the room is not
    // joined yet, the retry schedules itself again.
    _sosAwaitsSignal = true;
    _retrySosSignal();
}

} // namespace zelmor
