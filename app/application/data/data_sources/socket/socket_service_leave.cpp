// Letting go: the media of one channel, the channel, the socket before a switch, the connection
// and the service object; and the server events that take one stream or one person away.
#include "application/data/data_sources/socket/socket_service.h"

#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "core/helper/json_text.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/voice/voice_lifecycle.h"
#include "sfu/audio_renderer.h"
#include "sfu/consumer.h"
#include "sfu/device.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "sfu/transport.h"
#include "socketio/socket.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace zelmor {

namespace {

// How long a switch keeps the account link aside for the next channel's socket: its connect
// (an admission, then the socket) takes a second or two.
constexpr qint64 switchHandBackMs = 5'000;

QJsonValue firstArg(const QJsonArray &args)
{
    return args.isEmpty() ? QJsonValue(QJsonValue::Null) : args.first();
}

QString producerIdOf(const QJsonObject &map)
{
    for (const char *key : { "producer_id", "producerId" }) {
        const QJsonValue value = map.value(QLatin1String(key));
        if (value.isString() || value.isDouble())
            return jsonScalarText(value);
    }
    return {};
}

} // namespace

void SocketService::_cancelTimer(TimerId &timer)
{
    if (timer)
        _clock.cancel(std::exchange(timer, 0));
}

void SocketService::_later(qint64 ms, std::function<void()> callback)
{
    auto id = std::make_shared<TimerId>(0);
    *id = _clock.schedule(ms, this, [this, id, callback = std::move(callback)] {
        _oneShots.removeOne(*id);
        callback();
    });
    _oneShots.append(*id);
}

// --- channel media ---------------------------------------------------------------------------

void SocketService::_closeChannelMediaState(bool stopLocalStream, bool keepDevice)
{
    ++_mediaGeneration;
    _whispering = false;
    _publishWhisperingTo(std::nullopt);
    if (_whisperedBy) {
        _whisperedBy.reset();
        if (!_disposed)
            Q_EMIT endWhisper();
    }
    _floorId.reset();
    _floorGeneration = 0;
    _stopChannelSync();
    _pauseLocalProducer(QStringLiteral("leaving_channel"));
    _closeConsumers();
    _closeProducer();
    _closeTransports();
    if (stopLocalStream)
        _stopMicrophone();
    startDetached(_stopAllRemoteAudio(), QStringLiteral("SocketService.stopAllRemoteAudio"));
    _whisperFocus.clear();
    if (sfu::Device *device = _device.data(); device && !keepDevice) {
        _device = nullptr;
        _deviceGeneration = -1;
        device->deleteLater();
    }
    _roomProducers.clear();
}

QCoro::Task<> SocketService::_resetMediaSession(bool keepDevice)
{
    VoiceTrace::event(QStringLiteral("media.session_reset"),
        { { QStringLiteral("media_generation"), _mediaGeneration }, { QStringLiteral("stopped_local_stream"), true } });
    _closeChannelMediaState(true, keepDevice);
    co_return;
}

void SocketService::_closeConsumers()
{
    _pendingConsumerIds.clear();
    _pendingConsumerByProducer.clear();
    _endedProducers.clear();
    _consuming.clear();
    _consumersAttached.clear();
    const auto consumers = std::exchange(_consumers, {});
    try {
        for (const auto &consumer : consumers) {
            if (!consumer)
                continue;
            if (consumer->track() && consumer->track()->kind() == QLatin1String("audio"))
                _callQuality->recordAudioTransition(CallQualityAudioTransition::remoteAudioDetached);
            if (!consumer->closed())
                consumer->close();
        }
    } catch (...) { }
    startDetached(_stopAllRemoteAudio(), QStringLiteral("SocketService.stopAllRemoteAudio"));
}

QCoro::Task<> SocketService::_stopRemoteAudio(QString producerId)
{
    _stopRemotePlayback(producerId);
    co_return;
}

QCoro::Task<> SocketService::_stopAllRemoteAudio()
{
    const QStringList producerIds = _remoteRenderers.keys();
    for (const QString &producerId : producerIds)
        _stopRemotePlayback(producerId);
    co_return;
}

// --- leaving, switching, disconnecting -------------------------------------------------------

void SocketService::leaveChannel()
{
    _wantedRoom.reset();
    _rejoinSucceeded();
    _stopRecoveryWatchdog();
    // A join still being built ends here: its late answer or step must neither set up a channel
    // the user left nor hold the next join back as "already being set up".
    _joinRequestInFlight = false;
    _settingUpRoom.reset();
    _setupGeneration = 0;
    _voice->endAttempt(QStringLiteral("leaveChannel"), QStringLiteral("left the channel"));
    _closeChannelMediaState(true);
    _publishFloorState(PttFloorControlState());
    // The channel's SOS calls, mine among them, are no longer this device's to show or raise again.
    if (!_activeSos.isEmpty() || _sosRequestId) {
        _cancelTimer(_sosRetryTimer);
        _activeSos.clear();
        _clearLocalSos(_sessionText(PttSessionKeys::socketId).trimmed());
    }
    _neighbours->leaveChannelAudio();
    startDetached(socketRequestWithTimeout(QStringLiteral("ptt-leave-channel"), QJsonObject {}), QStringLiteral("SocketService.leave"));
    _stopWatchingMyLink();
    _joinedRoom.reset();
    _joinedName.reset();
}

void SocketService::_takeDownSocketQuietly()
{
    _supersedeConnectAttempts();
    _takeDownSocket();
    _connecting.reset();
    _connectAttemptInFlight = false;
    _endWaitingConnect();
}

void SocketService::closeSocketForSwitch()
{
    _isReconnecting = false;
    _networkRecoveryRunning = false;
    _wantedRoom.reset();
    try {
        _rejoinSucceeded();
        // The next channel's socket follows: the account link stays aside meanwhile, instead of
        // asking an admission and opening a socket that would be closed at once. Without a new
        // socket in time (the switch was given up) it takes the live events back.
        const bool linkAside = std::exchange(_accountLinkYielded, false);
        _takeDownSocketQuietly();
        _accountLinkYielded = linkAside;
        _later(switchHandBackMs, [this] {
            if (!_socket && !(_connecting && !_connecting->isDone()))
                _handBackAccountLink();
        });
        _stopWatchingMyLink();
        startDetached(_resetMediaSession(), QStringLiteral("SocketService.switch"));
    } catch (...) { }
}

void SocketService::disconnect()
{
    _isReconnecting = false;
    _networkRecoveryRunning = false;
    _wantedRoom.reset();
    try {
        _rejoinSucceeded();
        _stopRecoveryWatchdog();
        _takeDownSocketQuietly();
        startDetached(_resetMediaSession(), QStringLiteral("SocketService.disconnect"));
        if (!_disposed)
            Q_EMIT disconnected();
        _emitGuardrailNotice(QStringLiteral("manual_disconnect"), connectionClosedMessage, false, false);
    } catch (...) { }
}

void SocketService::dispose()
{
    if (_disposed)
        return;
    // Marked first: the disconnect below takes everything down but publishes nothing from an
    // object that is going away.
    _disposed = true;
    try {
        disconnect();
        QObject::disconnect(_connectivitySubscription);
        _closeConsumers();
        _closeProducer();
        _stopMicrophone();
        _closeTransports();
        if (sfu::AudioRenderer *spare = _spareRenderer.data()) {
            _spareRenderer = nullptr;
            spare->setSource(nullptr);
            spare->deleteLater();
        }
        startDetached(_stopAllRemoteAudio(), QStringLiteral("SocketService.dispose"));
        if (sfu::Device *device = _device.data()) {
            _device = nullptr;
            device->deleteLater();
        }
        _participants.clear();
        _roomProducers.clear();
        _activeSos.clear();
    } catch (...) { }
    // Every timer ends with the object, the link watch and the sampler included: a disposed call
    // instance must leave nothing running.
    _cancelTimer(_sosRetryTimer);
    _cancelTimer(_rejoinTimer);
    for (TimerId id : std::exchange(_oneShots, {}))
        _clock.cancel(id);
    _recoveryWatchdog.reset();
    _flowSampler.reset();
    _soundProbe.reset();
    _linkWatch.reset();
    _channelSyncTimer.reset();
    // Waiters resume later, find their guard gone and leave this object alone.
    _lifetime.invalidate();
    _endAllWaiters();
}

// --- streams and people taken away -----------------------------------------------------------

void SocketService::_bindLeavingHandlers(socketio::Socket *socket)
{
    socket->on(QStringLiteral("producer-closed"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onProducerClosed(firstArg(args), true); }, QStringLiteral("SocketService.producerClosed"));
    });
    socket->on(QStringLiteral("ptt-stop-listening"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onProducerClosed(firstArg(args), false); }, QStringLiteral("SocketService.stopListening"));
    });
    socket->on(QStringLiteral("peer-disconnected"), [this](const QJsonArray &args) {
        GuardedZone::run([&] { _onPeerDisconnected(firstArg(args)); }, QStringLiteral("SocketService.peerDisconnected"));
    });
}

// `ended`: the producer is gone for good ("producer-closed"); otherwise the server only stopped
// feeding it to us and a later sync may consume it again.
void SocketService::_onProducerClosed(const QJsonValue &payload, bool ended)
{
    if (!payload.isObject())
        return;
    const QString id = producerIdOf(payload.toObject());
    if (id.isEmpty())
        return;
    if (ended)
        _endedProducers.insert(id);
    if (QPointer<sfu::Consumer> consumer = _consumers.take(id)) {
        try {
            if (!consumer->closed())
                consumer->close();
        } catch (...) { }
        _pendingConsumerIds.remove(consumer->id());
    }
    _pendingConsumerByProducer.remove(id);
    if (ended)
        _roomProducers.removeIf([&](const RoomProducer &p) { return p.producerId == id; });
    startDetached(_stopRemoteAudio(id), QStringLiteral("SocketService.producerClosed"));
}

void SocketService::_onPeerDisconnected(const QJsonValue &payload)
{
    const Participant gone = Participant::fromJson(payload.toObject().toVariantMap());
    const QString socketId = gone.socketId.value_or(QString());
    _participants.removeIf([&](const Participant &p) { return p.socketId.value_or(QString()) == socketId; });
    _userLocations.removeIf([&](const ReceiveUsersLocations &l) { return l.socketId == socketId; });
    Q_EMIT handleParticipants(_participants);
}

} // namespace zelmor
