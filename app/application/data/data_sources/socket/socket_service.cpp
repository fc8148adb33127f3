// The channel session object: its construction, the room, name and settings it reads, and its floor and loading streams.
#include "application/data/data_sources/socket/socket_service.h"

#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "core/benchmark/ptt_latency_benchmark.h"
#include "core/config/client_platform.h"
#include "core/customer_contract/customer_bootstrap_config_model.h"
#include "core/live_state/live_state_feed.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/talk_on_this_channel.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/voice/voice_lifecycle.h"
#include "sfu/audio_renderer.h"
#include "sfu/consumer.h"
#include "sfu/device.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "sfu/transport.h"
#include "trust/trust.h"

#include <QJsonDocument>

namespace zelmor {

SocketService::SocketService(SharedPrefsStorageService &prefs, std::shared_ptr<LiveStateFeed> liveState,
    std::shared_ptr<ChannelSocketNeighbours> neighbours, Clock &clock, QObject *parent, std::optional<bool> plainLoopbackSignaling)
    : QObject(parent)
    , _prefs(prefs)
    , _liveState(std::move(liveState))
    , _neighbours(std::move(neighbours))
    , _clock(clock)
    , _timers(clock)
    , _plainLoopbackSignaling(plainLoopbackSignaling.value_or(trust::developmentTrustEnabled()))
    , _guardrails(clock)
    , _voice(std::make_unique<VoiceLifecycle>(clock))
    , _latency(std::make_unique<PttLatencyBenchmarkRecorder>(clock))
    , _callQuality(std::make_unique<CallQualityMetricsRecorder>(clock))
{
    // Checked before anything is read or subscribed: when a constructor throws, its destructor
    // does not run, so dispose would not clean up.
    if (!_liveState || !_neighbours)
        throw StateError(QStringLiteral("SocketService needs the live state feed and its channel socket neighbours."));
    // With nothing stored yet, the session starts open to whispers and unmuted.
    _whisperStatus = _prefs.getBoolValue(PttSessionKeys::whisper, true);
    _isMute = _prefs.getBoolValue(PttSessionKeys::isMuted, false);
    // Owned through its Qt parent; the QPointer member only observes it.
    _spareRenderer = new sfu::AudioRenderer(this);
    _watchNetworkTransitions();
    // Passing this object as context ends the subscription with it, which the captured `this`
    // relies on.
    _neighbours->followSpeakerOutputMuted(this, [this](bool muted) {
        // Only a real change goes further. The flag starts false, so a first report of false does
        // nothing, while true mutes the channel and publishes the new status once.
        if (muted == _channelAudioMuted)
            return;
        setChannelAudioMuted(muted);
        startDetached(publishOwnListenStatus(), QStringLiteral("SocketService.listenStatus"));
    });
}

SocketService::~SocketService()
{
    // Run in the destructor body, while the timers, socket and pending requests that dispose works
    // on still exist as members.
    dispose();
}

// A channel session reads each key from the preferences. A call answers room, name and socket id
// from its own members, so it never picks up the channel's values for them; other keys still come
// from the preferences.
QString SocketService::_sessionText(const QString &key) const
{
    if (!isCallMode())
        return _prefs.getStringValue(key).value_or(QString());
    // The wanted room wins over the media room. With none wanted and media room "r7" the answer is
    // "r7"; with neither set it is empty.
    if (key == PttSessionKeys::roomName)
        return _wantedRoom.value_or(_mediaRoom.value_or(QString()));
    if (key == PttSessionKeys::displayName)
        return _callName.value_or(QString());
    if (key == PttSessionKeys::socketId)
        return socketId().value_or(QString());
    return _prefs.getStringValue(key).value_or(QString());
}

// --- readers ---------------------------------------------------------------------------------

QString SocketService::_effectiveName(const QString &name) const
{
    // A name of spaces counts as missing: " Ana " gives "Ana", while "   " gives the session's own
    // name, which may be empty too.
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? _sessionText(PttSessionKeys::displayName).trimmed() : trimmed;
}

QString SocketService::_effectiveRoom(const QString &room) const
{
    // The same fallback for the room; callers must expect an empty result when the session has
    // none.
    const QString trimmed = room.trimmed();
    return trimmed.isEmpty() ? _sessionText(PttSessionKeys::roomName).trimmed() : trimmed;
}

bool SocketService::_acceptRoomScopedPayload(const QJsonValue &payload) const
{
    // The empty argument asks for the session's own room. While none is known there is nothing to
    // compare with, so every payload is accepted.
    const QString room = _effectiveRoom(QString());
    return room.isEmpty() || PttFloorControlState::payloadMatchesRoom(payload.toVariant(), room);
}

std::optional<CustomerBootstrapConfigModel> SocketService::_currentCustomerBootstrapConfig() const
{
    // Missing text, malformed JSON, JSON that is not an object and a config the model rejects all
    // give nullopt, so callers handle a single "no config" case.
    const QString text = _prefs.getStringValue(CustomerFeaturePolicySnapshot::configKey).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    try {
        return CustomerBootstrapConfigModel::fromCache(doc.object().toVariantMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

ZelmorClientPlatform SocketService::_currentPolicyPlatform() const
{
    return currentClientPlatform();
}

CustomerFeatureDecision SocketService::_pttTransmitDecisionForJoinedChannel(const QString &room) const
{
    // The room is passed on as given; the fallback of _effectiveRoom is not applied here.
    return pttTransmitDecisionForJoinedChannel(_prefs, room);
}

CustomerFeatureDecision SocketService::_sosDecisionForJoinedChannel(const QString &room) const
{
    return sosDecisionForJoinedChannel(_prefs, room);
}

// --- streams and disposal --------------------------------------------------------------------

void SocketService::_publishFloorState(const PttFloorControlState &state)
{
    // A disposed session neither stores nor announces a floor state.
    if (_disposed)
        return;
    // My own priority, once known, is put into the published state. The test is for presence, so a
    // priority of 0 counts as known.
    _floorState = _myTalkPriority ? state.copyWith(std::nullopt, std::nullopt, _myTalkPriority) : state;
    // Stored before the signal goes out, so a directly connected listener that calls
    // currentFloorState() reads the new state.
    Q_EMIT floorControl(_floorState);
}

void SocketService::_setLoading(bool active)
{
    // A request that ends after disposal stays silent here.
    if (!_disposed)
        Q_EMIT loading(active);
}

} // namespace zelmor
