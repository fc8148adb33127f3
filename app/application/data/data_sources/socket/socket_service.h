#pragma once

// The channel session: the signalling socket of one channel at a time, admitted by an RTC
// admission, and the requests and events it carries. The join and media transports, remote
// audio, the producer, floor control, whisper, SOS, channel text, recovery and teardown add
// their operations to this class in files of their own.

#include "application/data/model/events/socket_events.h"
#include "application/data/model/models/channel_messages.h"
#include "application/data/model/models/sos_model.h"
#include "application/data/model/models/user_geo_location.h"
#include "application/domain/entities/participant.h"
#include "core/async/async.h"
#include "core/network/client_operation_guardrails.h"
#include "core/network/link_quality.h"
#include "core/network/ptt_network_transition_tracker.h"
#include "core/policy/customer_feature_policy.h"
#include "core/policy/location_telemetry_policy.h"
#include "core/ptt/ptt_floor_control_state.h"
#include "core/ptt/sos_priority_call_state.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/location/device_position.h"
#include "core/time/clock.h"
#include "core/time/clock_timer_source.h"
#include "core/voice/voice_lifecycle.h"
#include "observability/reporting/customer_sos_event_reporter.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

namespace sfu {
class AudioRenderer;
class Consumer;
class Device;
class MediaStream;
class Producer;
class Transport;
struct IceServer;
} // namespace sfu

namespace socketio {
class Socket;
struct ConnectError;
} // namespace socketio

class AccountRepositoryException;
class ClientAuditActionReporter;
enum class ClientAuditActionCategory;
enum class ClientAuditActionOutcome;
class CallQualityMetricsRecorder;
class ChannelSocketNeighbours;
class PttLatencyBenchmarkRecorder;
class VoiceLifecycle;
class CustomerBootstrapConfigModel;
class LiveStateFeed;
class SharedPrefsStorageService;
enum class ZelmorClientPlatform;

class SocketService : public QObject
{
    Q_OBJECT
public:
    // Every acknowledged request waits this long for its acknowledgement; a connect this long
    // for the server's "connect".
    static constexpr qint64 requestLimitMs = 10'000;
    static constexpr qint64 connectLimitMs = 10'000;
    static constexpr qint64 connectionNoticeQuietMs = 300'000;
    static constexpr qint64 otherNoticeQuietMs = 120'000;
    static inline const QString defaultSignalingPath = QStringLiteral("/rtc/signaling");
    static inline const QString lowConnectivityMessage = QStringLiteral("Low connectivity detected. Zelmor is reducing retry pressure.");
    static inline const QString featureDisabledMessage = QStringLiteral("This feature is disabled by Customer policy.");

    using AckCallback = std::function<void(const QJsonValue &body)>;

    // `liveState` and `neighbours` are required; `clock` drives every limit and the socket's own
    // timers. Plain "ws" signalling to the local machine is accepted only when
    // `plainLoopbackSignaling` is set (development builds by default).
    SocketService(SharedPrefsStorageService &prefs, std::shared_ptr<LiveStateFeed> liveState,
        std::shared_ptr<ChannelSocketNeighbours> neighbours, Clock &clock = Clock::instance(), QObject *parent = nullptr,
        std::optional<bool> plainLoopbackSignaling = std::nullopt);
    ~SocketService() override;
    SocketService(const SocketService &) = delete;
    SocketService &operator=(const SocketService &) = delete;

    // Opens the signalling socket with a freshly resolved admission. A second caller while one
    // runs shares it. Fails with AccountRepositoryException, or StateError when a socket is
    // already waiting for its connect answer outside this flight.
    QCoro::Task<> connect();

    // Call mode: the admission comes from the call, never from the secure store.
    void useCallAdmission(const QString &token, const QString &signalingUrl);
    void clearCallAdmission();
    [[nodiscard]] bool isCallMode() const;

    // A request with acknowledgement and the 10 s limit; true when a non-null acknowledgement
    // came in time. `ackCallback` sees the acknowledgement's body when it comes in time; an
    // acknowledgement after the limit is dropped.
    QCoro::Task<bool> socketRequestWithTimeout(QString event, QJsonObject payload, AckCallback ackCallback = {});
    // "ptt-private-message" without acknowledgement; never fails.
    void socketEmitNoAck(const QJsonObject &payload);

    [[nodiscard]] QList<Participant> participants() const { return _participants; }
    [[nodiscard]] bool whisperStatus() const { return _whisperStatus; }
    [[nodiscard]] bool isMute() const { return _isMute; }
    [[nodiscard]] bool isConnected() const;
    // The current signalling socket's id; none without a socket.
    [[nodiscard]] std::optional<QString> socketId() const;
    [[nodiscard]] const PttFloorControlState &currentFloorState() const { return _floorState; }
    [[nodiscard]] ClientOperationGuardrails &guardrails() { return _guardrails; }
    [[nodiscard]] bool plainLoopbackSignaling() const { return _plainLoopbackSignaling; }

    // Whether an admission token may be sent to `url`: "wss" with the path "/rtc/signaling"
    // (plain "ws" to the local machine only with `plainLoopback`), on the active server's own
    // signalling address or one of its trusted hosts.
    static bool acceptsSignalingUrl(const SharedPrefsStorageService &prefs, const QString &url, bool plainLoopback);

    // --- the channel's media session ---
    // Asks to join `room` as `name`; the set-up runs when the server's "joined-room" arrives.
    QCoro::Task<> joinRoom(QString room, QString name);
    // Loads a device for the current join attempt; a second caller shares a running load.
    QCoro::Task<> createDevice(QJsonObject routerRtpCapabilities);
    // Null without a loaded device.
    sfu::Transport *createSendTransport(const QJsonObject &options);
    sfu::Transport *createReceiveTransport(const QJsonObject &options);
    // Starts hearing a remote producer (paced attempts, not awaited).
    void consume(const QString &producerId);
    // The one produce run of the session; later callers share a running one.
    QCoro::Task<> produceAudio();
    // The transmit gate: on the air and off it. The producer and microphone stay open.
    void startRecord();
    void stopRecord();
    // A live microphone and an open producer before a press or whisper.
    QCoro::Task<> ensureVoiceCaptureReady();
    QCoro::Task<bool> shouldStartPttBackgroundService(QString name, QString room);
    void setChannelAudioMuted(bool muted);
    // A call that still rings: in its room, the others' sound arrives but plays as silence until
    // released.
    void holdCallPlayback(bool held);
    // False while the sound server that capture and playback go through does not answer: the
    // microphone and the outputs are closed until it answers again, then opened anew.
    [[nodiscard]] bool voiceAvailable() const { return !_soundLost; }
    // The latest grading of the user's own media link while a channel is joined; the neutral
    // reading (good, not connected) otherwise.
    [[nodiscard]] LinkReading myLink() const { return _myLink; }

    // --- floor control ---
    // Asks the server for the floor; completes when the press was answered or failed, and
    // never fails itself.
    QCoro::Task<> push(QString room, QString name);
    // Gives the floor back while my request is alive; transmission goes off in every case.
    QCoro::Task<> release(QString room, QString name);
    [[nodiscard]] std::optional<qint64> myTalkPriority() const { return _myTalkPriority; }
    [[nodiscard]] int floorGeneration() const { return _floorGeneration; }
    [[nodiscard]] std::optional<QString> floorId() const { return _floorId; }

    [[nodiscard]] const VoiceLifecycle &voiceLifecycle() const { return *_voice; }
    [[nodiscard]] const PttLatencyBenchmarkRecorder &latencyBenchmark() const { return *_latency; }
    [[nodiscard]] const CallQualityMetricsRecorder &callQuality() const { return *_callQuality; }
    [[nodiscard]] std::optional<QString> joinedRoomName() const { return _joinedRoom; }
    [[nodiscard]] QList<RoomProducer> roomProducers() const { return _roomProducers; }
    [[nodiscard]] int mediaGeneration() const { return _mediaGeneration; }

    // --- whisper, SOS, channel text, statuses, reactions and location ---
    // How often an SOS that could not be signalled yet is tried again, until it is sent or ended.
    static constexpr qint64 sosSignalRetryMs = 3'000;
    static constexpr qint64 newcomerStatusDelayMs = 3'000;

    // My whisper-open switch: others may whisper to me.
    QCoro::Task<> whisper(bool open);
    // Starts whispering to one person; the announcement runs on without being awaited.
    void pttWhispering(const QString &target);
    // Ends my whisper. Never asks the feature policy, so a lost capability can always end it.
    QCoro::Task<> endPttWhispering();
    [[nodiscard]] bool isWhispering() const { return _whispering; }
    // Whom I whisper to, as last published on whisperingTo.
    [[nodiscard]] std::optional<QString> whisperingToTarget() const { return _whisperingTo; }

    QCoro::Task<> sosStart();
    // Always ends: transmission stops and the server is told, whatever the feature policy says.
    QCoro::Task<> sosEnd();
    [[nodiscard]] QList<SosModel> activeSos() const { return _activeSos; }
    [[nodiscard]] const SosPriorityCallState &sosState() const { return _sosState; }
    // My SOS is raised but the server has not been told yet.
    [[nodiscard]] bool sosAwaitsSignalling() const { return _sosAwaitsSignal; }

    // Whether the message went out: false when the policy refuses it or no socket is connected.
    QCoro::Task<bool> message(QString room, QString name, QString socketId, QString text);
    bool privateMessage(const QString &text, const QString &receiver);
    QCoro::Task<> handleStatus(QString room, QString name, QString socketId, bool status);
    QCoro::Task<> sendMicStatus(bool muted);
    QCoro::Task<> sendListenStatus(bool audioMuted, bool whisperClosed);
    QCoro::Task<> publishOwnListenStatus();
    QCoro::Task<> sendReaction(QString id);
    // Keeps and shares a position only while the location policy allows it.
    void sendLocation(const DevicePosition &position);
    [[nodiscard]] std::optional<DevicePosition> lastPosition() const { return _lastPosition; }
    [[nodiscard]] QList<ReceiveUsersLocations> userLocations() const { return _userLocations; }

    // Ends the session object: every timer, listener and pending acknowledgement is cancelled,
    // the socket is taken down and the streams close. Waiting requests end as failed without
    // touching this object again. Also run by the destructor.
    void dispose();
    [[nodiscard]] bool isDisposed() const { return _disposed; }

Q_SIGNALS:
    // The broadcast streams; a listener added late misses earlier events.
    void joinedRoom();
    // The server answered a join with a refusal (`code` is its word, e.g. "channel_denied").
    void joinRefused(const QString &room, const QString &code);
    // The session's socket is gone for good (disconnect or rebuild).
    void disconnected();
    void guardrailNotice(const zelmor::ClientGuardrailNotice &notice);
    // True when a request starts, false when it ends.
    void loading(bool active);
    void floorControl(const zelmor::PttFloorControlState &state);
    void handleParticipants(const QList<zelmor::Participant> &participants);
    // Someone else pressed or let go: their room and name.
    void pushPtt(const zelmor::ProducerInfo &producer);
    void releasePtt(const zelmor::ProducerInfo &producer);

    // Whisper, SOS, text, statuses, reactions and location. Streams whose name an operation
    // already uses carry a past-tense name (messageReceived for message$, sosStarted for sosStart$).
    void handStatus(const zelmor::HandStatusEvent &event);
    void micStatus(const zelmor::MicStatusEvent &event);
    void whisperStatusChanged(const zelmor::WhisperStatusEvent &event);
    void messageReceived(const zelmor::PttMessage &message);
    void privateMessageReceived(const zelmor::PrivatePttMessage &message);
    void userLocation(const QList<zelmor::ReceiveUsersLocations> &locations);
    // A whisper to me; its end.
    void whispering(const zelmor::WhisperModel &whisper);
    void endWhisper();
    // Whom I whisper to; empty when nobody.
    void whisperingTo(const std::optional<QString> &target);
    void sosStarted(const QList<zelmor::SosModel> &active);
    void sosEnded(const QList<zelmor::SosModel> &active);
    void sosSubmission(const zelmor::SosEventSubmissionState &state);
    void reactions(const zelmor::PttReactionEvent &reaction);
    void voiceAvailabilityChanged(bool available);
    void myLinkChanged(const zelmor::LinkReading &reading);

private:
    friend struct SocketServiceTestAccess;

    struct RtcAdmission
    {
        QString token;
        QString signalingUrl; // trimmed, without one trailing "/"
    };
    // A connect waiting for the server's answer, or a request for its acknowledgement.
    struct Pending;

    // --- admission ---
    QCoro::Task<RtcAdmission> _requireValidRtcAdmission();
    QCoro::Task<std::optional<QString>> _readValidRtcAdmissionToken();
    QCoro::Task<> _clearRtcAdmission();
    [[nodiscard]] AccountRepositoryException _customerRtcException(const QString &code) const;
    [[nodiscard]] bool _acceptsSignalingUrl(const QString &url) const;
    [[nodiscard]] std::optional<QString> _rejoinRoom() const;

    // --- connection ---
    QCoro::Task<> _connect();
    void _supersedeConnectAttempts();
    void _takeDownSocket();
    void _handBackAccountLink();
    void _bindSocketHandlers(socketio::Socket *socket);
    void _handleRtcSignalingFailure(const QVariant &error);
    void _onSocketConnected(socketio::Socket *socket);
    void _onSocketDisconnected(socketio::Socket *socket, const QString &reason);

    // --- requests ---
    QCoro::Task<std::optional<QJsonValue>> _emitWithTimeout(QString event, QJsonObject payload, AckCallback ackCallback);
    QCoro::Task<std::optional<QJsonValue>> _socketRequestResponseWithTimeout(QString event, QJsonObject payload);
    // An `urgent` notice (SOS and its policy refusals) is shown whatever the connection-warnings
    // switch says and is never throttled.
    void _emitGuardrailNotice(
        const QString &code, const QString &message, bool aboutConnection = false, bool throttle = true, bool urgent = false);
    bool _allowsCustomerFeature(
        CustomerFeature feature, const std::optional<QString> &noticeMessage = std::nullopt, bool urgentNotice = false);

    // --- readers ---
    [[nodiscard]] QString _effectiveName(const QString &name) const;
    [[nodiscard]] QString _effectiveRoom(const QString &room) const;
    [[nodiscard]] bool _acceptRoomScopedPayload(const QJsonValue &payload) const;
    [[nodiscard]] std::optional<CustomerBootstrapConfigModel> _currentCustomerBootstrapConfig() const;
    [[nodiscard]] ZelmorClientPlatform _currentPolicyPlatform() const;
    [[nodiscard]] CustomerFeatureDecision _pttTransmitDecisionForJoinedChannel(const QString &room) const;
    [[nodiscard]] CustomerFeatureDecision _sosDecisionForJoinedChannel(const QString &room) const;
    [[nodiscard]] bool _hasActiveSosOf(const QString &socketId) const;

    // --- join and transports ---
    QCoro::Task<> _onJoinedRoom(QJsonObject answer);
    void _joinSetupFinished(const QString &why);
    [[nodiscard]] bool _joinSetupInFlight() const;
    void _endAdmissionAtItsLimit(int attempt, const QString &room);
    void _rejoinAfterFailedJoin(const QString &why);
    [[nodiscard]] bool _deviceIsReady() const;
    void _rememberIceServers(const QJsonValue &value);
    void _closeTransports();
    void _recordTransportState(const QString &which, const QString &state);
    QCoro::Task<> _rebuildAfterAdmissionMismatch(QString room, QString name);

    // --- remote audio ---
    QCoro::Task<> _consumeWithGuardrails(QString producerId, QString key);
    // True when the server said the producer is gone: forgets it and stops its playback.
    bool _forgetIfEnded(const QString &producerId);
    // Makes the device of this join from the router's capabilities (no wait inside).
    QCoro::Task<> _loadDevice(QJsonObject routerRtpCapabilities);
    void _traceJoinAbandoned(int generation, const QString &why) const;
    QCoro::Task<bool> _requestConsumer(QString producerId, int generation);
    void _consumerCallback(sfu::Consumer *consumer);
    void _playRemoteAudio(const QString &producerId, sfu::MediaStream *stream);
    void _forgetPendingConsumer(const QString &producerId);
    void _stopRemotePlayback(const QString &producerId);
    // Whether the others' sound is to be heard now (not cut by the speaker mute or a ringing call).
    [[nodiscard]] bool _remoteAudioAudible() const { return !_channelAudioMuted && !_callPlaybackHeld; }
    void _onNewProducer(const QJsonValue &payload);
    void _onNewParticipant(const QJsonValue &payload);

    // --- local voice ---
    QCoro::Task<> _produceAudio();
    QCoro::Task<> _waitForProducer(int generation);
    QCoro::Task<> _startLocalVoice();
    QCoro::Task<> _openTheMicrophone();
    void _producerCallback(sfu::Producer *producer);
    void _replaceLocalProducerTrack(sfu::Producer *producer, bool active, const QString &reason);
    void _traceVoice(const QString &event, const QList<QPair<QString, QVariant>> &extra = {});
    void _closeProducer();
    void _stopMicrophone();

    // --- the sound server ---
    void _watchCapture(sfu::MediaStream *stream);
    void _watchPlayback(sfu::AudioRenderer *renderer);
    void _checkSoundServer(const QString &why);
    // One question at a time (`_soundAsking`).
    QCoro::Task<bool> _askTheSoundServer();
    QCoro::Task<> _confirmSoundLoss(QString why);
    QCoro::Task<> _probeSoundServer();

    // --- transmit gate ---
    void _resumeLocalProducer(const QString &reason, sfu::Producer *producer = nullptr);
    void _pauseLocalProducer(const QString &reason, sfu::Producer *producer = nullptr);
    void _setLocalProducerRtpActive(sfu::Producer *producer, bool active, const QString &reason);
    [[nodiscard]] bool _wantsToBeHeard() const;
    [[nodiscard]] bool _isCallSession() const;
    [[nodiscard]] bool _localVoiceIsLive() const;
    [[nodiscard]] bool _captureOutlivedItsRoute() const;
    [[nodiscard]] bool _voiceIsUsable() const;
    // Moves the join's phase to producerPreparing, only when the join has come to its microphone:
    // a press's own run must not skip the steps of a join still waiting for its answer.
    void _enterProducing(const QString &why);
    [[nodiscard]] bool _hasLiveProducer() const;

    // --- whisper, SOS, channel text, statuses, reactions and location ---
    void _bindWhisperSosAndTextHandlers(socketio::Socket *socket);
    QCoro::Task<> _sendWhisper(QString target);
    void _onWhispering(const QJsonValue &payload);
    void _onEndWhispering(const QJsonValue &payload);
    void _applyWhisperFromState(const QJsonObject &state);
    void _publishWhisperingTo(const std::optional<QString> &target);
    [[nodiscard]] bool _whisperIsForMe(const WhisperModel &model) const;
    [[nodiscard]] bool _isBlockedSocket(const QString &socketId) const;
    void _focusOnProducer(const QString &producerId);
    QCoro::Task<> _focusOnceConsumed(Lifetime::Guard guard, QString producerId, int generation);
    void _applyFocus(const QString &producerId);
    void _resumeAllConsumers();
    QCoro::Task<> _signalSosStart(QString room, QString name, QString socketId);
    void _scheduleSosSignalRetry();
    void _retrySosSignal();
    QCoro::Task<> _submitSosEvent(QString channel, SosEventType type, QString reasonCode, QString requestId, QString signalingStatus);
    void _emitSosSubmissionState(SosEventType type, SosEventSubmissionStatus status);
    void _clearLocalSos(const QString &socketId);
    void _upsertActiveSos(const SosModel &model);
    void _onStartSos(const QJsonValue &payload);
    void _onEndSos(const QJsonValue &payload);
    void _auditSos(const QString &outcome, bool channelScopePresent, const QString &reason, const QString &trigger = {});
    [[nodiscard]] QString _newSosRequestId() const;
    std::shared_ptr<CustomerSosEventReporter> _sosReporter();
    void _onIncomingText(const QJsonValue &payload, bool isPrivate);
    void _speakNotificationScenario(bool privateChat, const QString &text);
    void _onListenStatus(const QJsonValue &payload);
    void _onReaction(const QJsonValue &payload);
    void _onUserLocation(const QJsonValue &payload);
    QCoro::Task<> _sendLocation(DevicePosition position);
    [[nodiscard]] bool _maySharePosition() const;
    LocationTelemetryDecision _locationTelemetryDecision(LocationTelemetryPermissionState permission);
    QCoro::Task<LocationTelemetryPermissionState> _currentLocationPermissionState();
    void _announceMyStatusesLater();

    void _publishFloorState(const PttFloorControlState &state);

    // --- floor control ---
    void _bindFloorHandlers(socketio::Socket *socket);
    void _onFloorSocketEvent(const QString &event, const QJsonValue &payload);
    void _handleFloorEvent(const QJsonValue &payload, PttFloorStatus fallback);
    void _onRemotePress(const QJsonValue &payload);
    void _onRemoteRelease(const QJsonValue &payload);
    void _onStandingChanged(const QJsonValue &payload);
    [[nodiscard]] PttFloorControlState _withLocalFloorHint(const PttFloorControlState &state, const QJsonValue &payload) const;
    [[nodiscard]] PttFloorControlState _namedFromRoster(const PttFloorControlState &state, const QJsonValue &payload) const;
    bool _floorEventIsCurrent(const QJsonValue &payload);
    void _applyFloorHolderFromState(const QJsonValue &holder);
    void _recordAuditAction(ClientAuditActionCategory category, bool channelScope, ClientAuditActionOutcome outcome,
        const std::optional<QString> &reasonCode = std::nullopt, const std::optional<QString> &trigger = std::nullopt);
    [[nodiscard]] QString _newFloorRequestId() const;
    void _setLoading(bool active);
    void _settle(const std::shared_ptr<Pending> &pending);
    // Arm the callbacks and the timer that settle `pending`, outside the coroutines that await it.
    void _settleOnConnect(socketio::Socket *socket, const std::shared_ptr<Pending> &pending);
    void _sendSettling(
        const QString &event, const QJsonObject &payload, const AckCallback &ackCallback, const std::shared_ptr<Pending> &pending);
    void _answerAfter(qint64 ms, const std::shared_ptr<Pending> &pending);

    SharedPrefsStorageService &_prefs;
    std::shared_ptr<LiveStateFeed> _liveState;
    std::shared_ptr<ChannelSocketNeighbours> _neighbours;
    Clock &_clock;
    ClockTimerSource _timers;
    bool _plainLoopbackSignaling;

    QPointer<socketio::Socket> _socket;
    bool _whisperStatus = true;
    bool _isMute = false;
    ClientOperationGuardrails _guardrails;
    QList<Participant> _participants;
    PttFloorControlState _floorState;
    bool _isReconnecting = false;
    std::optional<Shared<void>> _connecting;
    bool _connectAttemptInFlight = false;
    bool _networkRecoveryRunning = false;
    bool _handlersBound = false;
    bool _joinRequestInFlight = false;
    std::optional<QString> _joinedRoom;
    std::optional<QString> _joinedName;
    std::optional<QString> _wantedRoom;
    // The room whose join the server last refused, until the next join: its late news is stale.
    std::optional<QString> _refusedRoom;
    std::optional<QString> _callAdmissionToken;
    std::optional<QString> _callSignalingUrl;
    QHash<QString, QDateTime> _noticeShownAt;
    int _connectGeneration = 0;
    int _mediaGeneration = 0;

    // The media session.
    std::unique_ptr<VoiceLifecycle> _voice;
    std::unique_ptr<PttLatencyBenchmarkRecorder> _latency;
    std::unique_ptr<CallQualityMetricsRecorder> _callQuality;
    int _setupGeneration = 0;
    std::optional<QString> _settingUpRoom;
    std::optional<QString> _mediaRoom;
    std::optional<qint64> _myTalkPriority;
    std::optional<QString> _floorId;
    int _floorGeneration = 0;
    // Presses whose answer is still out, and those of them the user let go of meanwhile, by
    // request id: a grant for a press already let go of must not put the user on the air.
    QSet<QString> _pressesOut;
    QSet<QString> _pressesLetGo;
    std::shared_ptr<ClientAuditActionReporter> _auditReporter;
    QList<sfu::IceServer> _iceServers;
    QPointer<sfu::Device> _device;
    int _deviceGeneration = -1;
    SingleFlight<void> _deviceFlight;
    QPointer<sfu::Transport> _sendTransport;
    QPointer<sfu::Transport> _recvTransport;
    QList<RoomProducer> _roomProducers;
    QHash<QString, QPointer<sfu::Consumer>> _consumers;
    // Consumers attached so far, by producer: a consume run that asked for one succeeded even when
    // the server closed it again before the run looked.
    QHash<QString, quint64> _consumersAttached;
    QSet<QString> _consuming;
    QSet<QString> _pendingConsumerIds;
    QHash<QString, QString> _pendingConsumerByProducer;
    QSet<QString> _endedProducers;
    QHash<QString, QPointer<sfu::AudioRenderer>> _remoteRenderers;
    QSet<QString> _whisperFocus;
    bool _channelAudioMuted = false;
    bool _callPlaybackHeld = false;
    bool _whispering = false;
    bool _callMicOn = false;
    QPointer<sfu::MediaStream> _localStream;
    int _captureRouteGeneration = -1;
    int _captureJoinGeneration = -1;
    QPointer<sfu::Producer> _producer;
    int _producerGeneration = -1;
    // The newest hand-over answered on this send transport: an older one answered after it was
    // replaced by it on the server, even when the newer is closed since.
    QPointer<sfu::Transport> _newestArrivalTransport;
    int _newestArrivalLocalId = -1;
    std::optional<Shared<void>> _producing;
    int _producingGeneration = -1;
    SingleFlight<void> _micFlight;

    // Whisper, SOS, text and location.
    std::optional<QString> _whisperingTo;
    std::optional<QString> _whisperedBy;
    int _focusGeneration = 0;
    SosPriorityCallState _sosState;
    std::optional<QString> _sosRequestId;
    QList<SosModel> _activeSos;
    bool _sosAwaitsSignal = false;
    bool _sosSignalling = false;
    TimerId _sosRetryTimer = 0;
    std::shared_ptr<CustomerSosEventReporter> _sosReporterInstance;
    std::optional<DevicePosition> _lastPosition;
    QList<ReceiveUsersLocations> _userLocations;

    std::shared_ptr<Pending> _connectPending;
    QList<std::shared_ptr<Pending>> _pendingAcks;
    bool _disposed = false;
    // This session's socket made the account live link step aside.
    bool _accountLinkYielded = false;
    Lifetime _lifetime;

    // --- recovery, media health, channel sync and leaving ----------------------------------------
public:
    static constexpr qint64 recoveryWatchdogMs = 10'000;
    static constexpr qint64 rebuildAfterMs = 60'000;
    static constexpr qint64 sendRepairSpacingMs = 20'000;
    static constexpr qint64 mediaLossRejoinSpacingMs = 5'000;
    static constexpr qint64 transportTroubleSpacingMs = 20'000;
    static constexpr qint64 transportDisconnectGraceMs = 6'000;
    static constexpr qint64 restoreAfterRejoinMs = 2'000;
    static constexpr qint64 heardWatchMs = 1'600;
    static constexpr qint64 hearingWatchMs = 2'500;
    static constexpr qint64 silentBytes = 200;
    static constexpr qint64 hearingRetryMs = 900;
    static constexpr int hearingAttempts = 5;
    static constexpr qint64 microphoneReopenSpacingMs = 15'000;
    static constexpr qint64 earReopenSpacingMs = 20'000;
    static constexpr qint64 earArrivalMs = 5'000;
    static constexpr qint64 flowSamplerMs = 1'000;
    // How often a lost sound server is asked whether it is back (an output opened and closed).
    static constexpr qint64 soundServerProbeMs = 500;
    static constexpr qint64 linkWatchMs = 5'000;
    static constexpr qint64 channelSyncMs = 20'000;
    static constexpr qint64 syncSpacingMs = 3'000;
    static inline const QString poorConnectionMessage = QStringLiteral("The connection is poor. Zelmor is still trying.");
    static inline const QString offlineMessage = QStringLiteral("You are offline. The app will catch up when the connection returns.");
    static inline const QString connectionClosedMessage = QStringLiteral("Connection closed.");
    // The rejoin back-off, indexed by the attempt; the last step repeats.
    static qint64 rejoinBackoffMs(int attempt);

    using AdmissionRefresher = std::function<QCoro::Task<>(QString channelId)>;
    // Requests and stores a fresh admission for a channel before a reconnect.
    void setAdmissionRefresher(AdmissionRefresher refresher) { _admissionRefresher = std::move(refresher); }
    // Rejoins when the reconnected session lost something, then announces the user's state again.
    QCoro::Task<> resyncAfterReconnect();

    QCoro::Task<> syncChannelState(QString reason);
    QCoro::Task<> ensureChannelSession();
    void restoreJoinedSessionSnapshot(const QString &name, const QString &room);

    QCoro::Task<LinkReading> readLink();
    [[nodiscard]] CallQualityMetricsSnapshot callQualityMetricsSnapshot();

    void leaveChannel();
    void closeSocketForSwitch();
    void disconnect();

    [[nodiscard]] bool rejoinPending() const { return _rejoinTimer != 0; }
    [[nodiscard]] int rejoinAttempt() const { return _rejoinAttempt; }
    [[nodiscard]] bool recoveryWatchdogRunning() const { return _recoveryWatchdog != nullptr; }

private:
    [[nodiscard]] bool _hasActiveJoinSession() const;
    [[nodiscard]] SessionWholeness _sessionNow();
    void _scheduleRejoin(const QString &why);
    void _onRejoinTimer(const QString &why);
    QCoro::Task<> _rejoinNow(QString why);
    void _rejoinSucceeded();
    void _startRecoveryWatchdog();
    void _stopRecoveryWatchdog();
    void _onRecoveryTick();
    void _repairWhateverIsMissing();
    void _rebuildSessionFromScratch();
    void _rejoinAfterMediaLoss();
    QCoro::Task<> _produceAgainAfterNoStream();
    void _readyAgainAfterProduce(const QString &owner);
    void _handleUnexpectedDisconnect(const QString &reasonCode = QStringLiteral("socket_disconnected"));
    void _onPttError(const QJsonValue &payload);
    void _watchNetworkTransitions();
    void _handleConnectivityChanged(const QList<ConnectivityResult> &results);
    void _forceNetworkRecovery(const QString &reasonCode);
    void _onTransportTrouble(const QString &state);
    QCoro::Task<> _refreshRtcAdmissionForRejoin();
    void _scheduleRestoreAfterRejoin(const QString &room, const QString &name);
    QCoro::Task<> _restoreAfterRejoin(QString room, QString name);
    void _takeDownSocketQuietly();

    void _watchThatWeAreActuallyHeard();
    QCoro::Task<> _heardWatch(int generation);
    QCoro::Task<> _reopenTheMicrophone();
    // Closes the producer and the microphone and produces again (`why` is the trace event).
    QCoro::Task<> _reopenCapture(QString why);
    QCoro::Task<std::optional<qint64>> _bytesSentBy(sfu::Producer *producer);
    void _watchThatWeCanHear(const std::optional<QString> &speaker, int attempt = 0);
    [[nodiscard]] bool _readyToListen(sfu::Consumer *consumer) const;
    QCoro::Task<> _hearingJudgement(QString speaker, QString producerId, QPointer<sfu::Consumer> consumer, int generation);
    QCoro::Task<std::optional<qint64>> _bytesReceivedBy(sfu::Consumer *consumer);
    QCoro::Task<std::optional<VoiceFlow>> _flowReceivedBy(sfu::Consumer *consumer);
    QCoro::Task<> _reopenTheEar(QString producerId);
    void _startFlowSampler();
    void _stopFlowSampler();
    QCoro::Task<> _traceVoiceFlow(QString event);

    void _watchMyLink();
    void _stopWatchingMyLink();
    QCoro::Task<> _linkTick();
    void _onPeerLinkQuality(const QJsonValue &payload);

    QCoro::Task<> _syncChannelState(QString reason);
    void _startChannelSync();
    void _stopChannelSync();

    // `keepDevice`: a second join answer of the same attempt reuses the device it loaded.
    void _closeChannelMediaState(bool stopLocalStream, bool keepDevice = false);
    QCoro::Task<> _resetMediaSession(bool keepDevice = false);
    void _closeConsumers();
    QCoro::Task<> _stopRemoteAudio(QString producerId);
    QCoro::Task<> _stopAllRemoteAudio();
    void _bindLeavingHandlers(socketio::Socket *socket);
    void _onProducerClosed(const QJsonValue &payload, bool ended);
    void _onPeerDisconnected(const QJsonValue &payload);
    void _cancelTimer(TimerId &timer);
    // The room, name or socket id of this session. A call keeps its own; only the channel
    // session reads (and mirrors) them in the stored preferences.
    [[nodiscard]] QString _sessionText(const QString &key) const;
    // A connect still waiting for its answer ends quietly now rather than at its limit.
    void _endWaitingConnect();
    // Every waiting connect and request ends; their waiters leave this object alone.
    void _endAllWaiters();
    // A wait on the session's clock that dispose ends early (its waiter then finds its guard gone),
    // so a disposed session leaves no timer behind.
    QCoro::Task<> _sleep(qint64 ms);
    // A one-shot owned by this object: cancelled by dispose when it has not fired yet.
    void _later(qint64 ms, std::function<void()> callback);

    TimerId _rejoinTimer = 0;
    int _rejoinAttempt = 0;
    std::unique_ptr<Ticker> _recoveryWatchdog;
    std::optional<qint64> _recoveryStartedAtMs;
    std::optional<qint64> _lastSendRepairAtMs;
    std::optional<qint64> _lastMediaLossRejoinAtMs;
    std::optional<qint64> _transportTroubleAtMs;
    PttNetworkTransitionTracker _networkTransitions;
    QMetaObject::Connection _connectivitySubscription;
    std::optional<QList<ConnectivityResult>> _lastConnectivity;
    AdmissionRefresher _admissionRefresher;
    QList<TimerId> _oneShots;

    int _heardWatchGeneration = 0;
    int _hearingWatchGeneration = 0;
    std::optional<qint64> _lastMicrophoneReopenAtMs;
    std::optional<qint64> _lastEarReopenAtMs;
    std::unique_ptr<Ticker> _flowSampler;

    std::unique_ptr<Ticker> _linkWatch;
    LinkReading _myLink;
    void _setMyLink(const LinkReading &reading);

    std::optional<qint64> _lastSyncAtMs;
    std::optional<Shared<void>> _syncing;
    std::unique_ptr<Ticker> _channelSyncTimer;

    QPointer<sfu::AudioRenderer> _spareRenderer;
    bool _soundLost = false;
    // A question to the sound server is out.
    bool _soundAsking = false;
    std::unique_ptr<Ticker> _soundProbe;
    std::optional<QString> _callName;
};

} // namespace zelmor
