// The small shared state of the channel besides voice: channel and private text, hand, speaker
// and listen statuses, reactions, and positions.
#include "application/data/data_sources/socket/socket_service.h"
#include "core/di/service_locator.h"
#include "core/helper/json_text.h"
#include "core/permissions/location_sharing.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/coming_and_going.h"

namespace zelmor {

namespace {

// The `ptt-` names and `send-my-location` go out as event names, so a changed spelling still
// compiles but no longer matches what the other end expects. Private text has no name here because
// `privateMessage` hands over only a payload.
const QString kMessage = QStringLiteral("ptt-message");
const QString kHandStatus = QStringLiteral("ptt-hand-status");
const QString kSpeakerStatus = QStringLiteral("ptt-speaker-status");
const QString kListenStatus = QStringLiteral("ptt-listen-status");
const QString kReaction = QStringLiteral("ptt-reaction");
const QString kSendLocation = QStringLiteral("send-my-location");
const QString kLocationRefused = QStringLiteral("Location sharing is disabled by Customer policy or device permission.");
const QString kLocationPaced = QStringLiteral("Location updates are being paced during low connectivity.");

// Accepts both spellings of the key, and `socket_id` wins when it holds text. For example
// `{"socket_id": "", "socketId": "a1"}` gives `a1`. With neither present the result is empty,
// which callers must treat as an unknown sender.
QString socketIdOf(const QJsonObject &map)
{
    const QString id = jsonScalarText(map.value(QStringLiteral("socket_id")));
    return id.isEmpty() ? jsonScalarText(map.value(QStringLiteral("socketId"))) : id;
}

// Holds the speech service while the message is read aloud.
QCoro::Task<> speakNotification(std::shared_ptr<TtsService> tts, Cli009SpeechRequest request)
{
    co_await tts->speakNotification(std::move(request));
}

} // namespace

// --- text ------------------------------------------------------------------------------------

QCoro::Task<bool> SocketService::message(QString, QString, QString socketId, QString text)
{
    // False means nothing was sent: the feature is off or the socket is down. The caller can keep
    // the text and try again.
    if (!_allowsCustomerFeature(CustomerFeature::channelChat) || !isConnected())
        co_return false;
    // Room and name come from the stored session, not from the two unnamed leading arguments,
    // which are ignored. Only the socket id and the text are the caller's.
    const QJsonObject payload { { QStringLiteral("room"), _sessionText(PttSessionKeys::roomName) },
        { QStringLiteral("name"), _sessionText(PttSessionKeys::displayName) }, { QStringLiteral("socket_id"), socketId },
        { QStringLiteral("message"), text } };
    // Out on the socket: an acknowledgement that is late or missing does not call it back.
    co_await socketRequestWithTimeout(kMessage, payload);
    co_return true;
}

// Sends without waiting, so true means the message was handed to the socket, not that the receiver
// got it.
bool SocketService::privateMessage(const QString &text, const QString &receiver)
{
    if (!_allowsCustomerFeature(CustomerFeature::privateChat) || !isConnected())
        return false;
    // `socket_id` is the sender's own id from the session, while the addressee travels separately
    // in `receiver`.
    socketEmitNoAck(QJsonObject { { QStringLiteral("room"), _sessionText(PttSessionKeys::roomName) },
        { QStringLiteral("name"), _sessionText(PttSessionKeys::displayName) },
        { QStringLiteral("socket_id"), _sessionText(PttSessionKeys::socketId) }, { QStringLiteral("message"), text },
        { QStringLiteral("receiver"), receiver } });
    return true;
}

void SocketService::_onIncomingText(const QJsonValue &payload, bool isPrivate)
{
    if (_disposed)
        return;
    // Published at once; reading it aloud runs beside it, so a long announcement never holds a
    // message back.
    QString text;
    if (isPrivate) {
        const PrivatePttMessage message = PrivatePttMessage::fromJson(payload.toVariant());
        text = message.message.value_or(QString());
        Q_EMIT privateMessageReceived(message);
    } else {
        // `toObject()` turns a payload that is not an object into an empty one, so such a payload
        // is still parsed and published, just without fields. The private branch passes the value
        // on whole instead.
        const PttMessage message = PttMessage::fromJson(payload.toObject().toVariantMap());
        text = message.message.value_or(QString());
        Q_EMIT messageReceived(message);
    }
    _speakNotificationScenario(isPrivate, text);
}

// Blank text is dropped, and so is any text while no speech service is registered; the message
// itself has already been published by then.
void SocketService::_speakNotificationScenario(bool privateChat, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !sl().isRegistered<TtsService>())
        return;
    Cli009SpeechRequest request;
    request.source = privateChat ? Cli009ScenarioSource::privateChat : Cli009ScenarioSource::publicChat;
    request.text = trimmed;
    // Service and request go in by value and live in the coroutine's frame, so the reading needs
    // nothing from this object once started.
    startDetached(speakNotification(sl().get<TtsService>(), std::move(request)), QStringLiteral("SocketService.speak"));
}

// --- statuses --------------------------------------------------------------------------------

QCoro::Task<> SocketService::handleStatus(QString room, QString name, QString socketId, bool status)
{
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt))
        co_return;
    // Identity comes entirely from the arguments here, unlike the mic and listen statuses, which
    // read it from the session.
    const QJsonObject payload { { QStringLiteral("room"), room }, { QStringLiteral("name"), name },
        { QStringLiteral("socket_id"), socketId }, { QStringLiteral("status"), status } };
    co_await socketRequestWithTimeout(kHandStatus, payload);
}

QCoro::Task<> SocketService::sendMicStatus(bool muted)
{
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt))
        co_return;
    // `status` carries the muted flag as it is: true means muted, not speaking.
    const QJsonObject payload { { QStringLiteral("room"), _sessionText(PttSessionKeys::roomName) },
        { QStringLiteral("socket_id"), _sessionText(PttSessionKeys::socketId) }, { QStringLiteral("status"), muted } };
    co_await socketRequestWithTimeout(kSpeakerStatus, payload);
}

QCoro::Task<> SocketService::sendListenStatus(bool audioMuted, bool whisperClosed)
{
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt))
        co_return;
    const QString room = _sessionText(PttSessionKeys::roomName);
    // Without a room in the session there is no channel to tell, so a blank name ends the call
    // quietly.
    if (room.trimmed().isEmpty())
        co_return;
    const QJsonObject payload { { QStringLiteral("room"), room }, { QStringLiteral("socket_id"), _sessionText(PttSessionKeys::socketId) },
        { QStringLiteral("audio_muted"), audioMuted }, { QStringLiteral("whisper_closed"), whisperClosed } };
    co_await socketRequestWithTimeout(kListenStatus, payload);
}

// The whisper flag is inverted on the way out, since `_whisperStatus` is true while whispers are
// open. With audio on and whispers shut, the call is `sendListenStatus(false, true)`.
QCoro::Task<> SocketService::publishOwnListenStatus()
{
    // Remote audio follows the speaker-output switch, so its muted flag is that switch.
    co_await sendListenStatus(_channelAudioMuted, !_whisperStatus);
}

void SocketService::_onListenStatus(const QJsonValue &payload)
{
    if (!payload.isObject())
        return;
    const QJsonObject map = payload.toObject();
    const QString id = socketIdOf(map);
    if (id.isEmpty())
        return;
    // Only participants already in the list are updated. A status for an unknown id adds no entry
    // and emits nothing.
    for (Participant &participant : _participants) {
        if (participant.socketId == id) {
            // Only a JSON `true` counts: a missing key, `1` or the string `"true"` all read as
            // false. Both flags are overwritten each time, so a payload carrying just one of them
            // resets the other to false.
            participant.audioMuted = map.value(QStringLiteral("audio_muted")) == QJsonValue(true);
            participant.whisperClosed = map.value(QStringLiteral("whisper_closed")) == QJsonValue(true);
            if (!_disposed)
                Q_EMIT handleParticipants(_participants);
            return;
        }
    }
}

// Repeats this user's statuses after a delay, one after another. Open whispers and a live
// microphone are skipped, so only a shut whisper, a muted microphone and a permitted position
// cause any traffic.
void SocketService::_announceMyStatusesLater()
{
    const auto guard = _lifetime.guard();
    // The lambda captures nothing on purpose. Captures would live in the temporary closure, which
    // is gone once this statement ends, while the coroutine is still sleeping; parameters are
    // copied into its frame. `self` may be used only after `guard` has been checked again
    // following each wait.
    startDetached(
        [](SocketService *self, Lifetime::Guard guard) -> QCoro::Task<> {
            co_await self->_sleep(newcomerStatusDelayMs);
            if (!guard)
                co_return;
            if (!self->_whisperStatus)
                co_await self->whisper(false);
            if (!guard)
                co_return;
            if (self->_isMute)
                co_await self->sendMicStatus(true);
            if (!guard || !self->_maySharePosition())
                co_return;
            try {
                // The guard is tested after the position arrives, because the service may have
                // gone during that wait. A failed lookup is swallowed and simply means no position
                // is announced.
                if (const auto position = co_await DevicePositionSource::instance().lastKnown(); position && guard)
                    self->sendLocation(*position);
            } catch (...) { }
        }(this, guard),
        QStringLiteral("SocketService.newcomerStatuses"));
}

// --- reactions -------------------------------------------------------------------------------

QCoro::Task<> SocketService::sendReaction(QString id)
{
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt))
        co_return;
    const QString room = _sessionText(PttSessionKeys::roomName);
    if (room.trimmed().isEmpty())
        co_return;
    const QJsonObject payload { { QStringLiteral("room"), room }, { QStringLiteral("socket_id"), _sessionText(PttSessionKeys::socketId) },
        { QStringLiteral("name"), _sessionText(PttSessionKeys::displayName) }, { QStringLiteral("reaction"), id } };
    co_await socketRequestWithTimeout(kReaction, payload);
}

void SocketService::_onReaction(const QJsonValue &payload)
{
    if (!payload.isObject())
        return;
    const QJsonObject map = payload.toObject();
    const QString reaction = jsonScalarText(map.value(QStringLiteral("reaction")));
    // Trimming serves only this blank check; the reaction is passed on exactly as received.
    if (reaction.trimmed().isEmpty())
        return;
    QString name = jsonScalarText(map.value(QStringLiteral("name"))).trimmed();
    const QString id = socketIdOf(map);
    // A reaction without a name borrows it from the participant with the same socket id. If nobody
    // matches, it is still emitted, with an empty name.
    if (name.isEmpty() && !id.isEmpty()) {
        for (const Participant &participant : std::as_const(_participants)) {
            if (participant.socketId == id) {
                name = participant.name.value_or(QString()).trimmed();
                break;
            }
        }
    }
    if (!_disposed)
        Q_EMIT reactions(PttReactionEvent { reaction, name });
}

// --- positions -------------------------------------------------------------------------------

bool SocketService::_maySharePosition() const
{
    return AppPermissions::of(_prefs).shareLocation();
}

QCoro::Task<LocationTelemetryPermissionState> SocketService::_currentLocationPermissionState()
{
    return currentLocationPermissionState();
}

LocationTelemetryDecision SocketService::_locationTelemetryDecision(LocationTelemetryPermissionState permission)
{
    // Only `lowConnectivity` counts as constrained; every other quality is treated as normal when
    // the decision is made.
    const bool constrained = _guardrails.quality() == ClientConnectivityQuality::lowConnectivity;
    return channelLocationDecision(_prefs, permission, constrained, _clock.now());
}

void SocketService::sendLocation(const DevicePosition &position)
{
    if (!_maySharePosition())
        return;
    // The reference is copied into the coroutine's by-value parameter, so the caller's position
    // may go away while the permission is being asked for.
    startDetached(_sendLocation(position), QStringLiteral("SocketService.sendLocation"));
}

QCoro::Task<> SocketService::_sendLocation(DevicePosition position)
{
    const auto guard = _lifetime.guard();
    const LocationTelemetryPermissionState permission = co_await _currentLocationPermissionState();
    if (!guard)
        co_return;
    const LocationTelemetryDecision decision = _locationTelemetryDecision(permission);
    if (!decision.allowed) {
        // A position the policy refuses is neither kept for an SOS nor recorded as a place.
        _emitGuardrailNotice(decision.reason, kLocationRefused);
        co_return;
    }
    // Stored before the pacing check, so a position held back by pacing still becomes the last
    // known one and is still recorded as a place. Only the sending is skipped.
    _lastPosition = position;
    startDetached(ComingAndGoing::of(_prefs).theyAreAt(position.latitude, position.longitude), QStringLiteral("SocketService.place"));
    const ClientGuardrailDecision pacing = _guardrails.locationDecision(decision.intervalMs);
    if (!pacing.allowed) {
        _emitGuardrailNotice(pacing.reasonCode, kLocationPaced, true);
        co_return;
    }
    // Counted before the wait, so another position arriving while this request is under way is
    // paced against it. A request that fails is not taken back from the count.
    _guardrails.recordLocationSent();
    const QJsonObject payload { { QStringLiteral("room"), _sessionText(PttSessionKeys::roomName) },
        { QStringLiteral("name"), _sessionText(PttSessionKeys::displayName) },
        { QStringLiteral("location"),
            QJsonObject { { QStringLiteral("latitude"), position.latitude }, { QStringLiteral("longitude"), position.longitude },
                { QStringLiteral("source"), QStringLiteral("geolocation") } } } };
    co_await socketRequestWithTimeout(kSendLocation, payload);
}

// Keeps one entry per socket id: a second report from `a1` replaces the first in place, and a new
// id is appended. Listeners receive the whole list, not just the change.
void SocketService::_onUserLocation(const QJsonValue &payload)
{
    const ReceiveUsersLocations location = ReceiveUsersLocations::fromJson(payload.toObject().toVariantMap());
    bool replaced = false;
    for (ReceiveUsersLocations &existing : _userLocations) {
        if (existing.socketId == location.socketId) {
            existing = location;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        _userLocations.append(location);
    if (!_disposed)
        Q_EMIT userLocation(_userLocations);
}

} // namespace zelmor
