#pragma once

// A send or receive transport: one WebRTC connection to the SFU, set up from the server's
// ICE-lite and DTLS parameters. It asks the application to carry its DTLS parameters and its
// new producers to the server through `connectRequested` and `produceRequested`; the answers
// may come late or never, and nothing waits for them on the event loop.
#include "sfu/media_stream.h"
#include "sfu/sfu_types.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace zelmor::sfu {

class Consumer;
struct EngineCallbacks;
class MediaStream;
class MediaStreamTrack;
class Producer;

// The application's answer to a transport's request. Call `resolve` or `reject` once, on the
// main thread; later calls do nothing. Dropping every copy unanswered leaves the request
// pending for good.
class Reply
{
public:
    void resolve(const QJsonObject &data = {}) const;
    void reject(const QString &error) const;

private:
    friend class Transport;
    using Handler = std::function<void(bool ok, const QJsonObject &data, const QString &error)>;
    explicit Reply(Handler handler);
    struct State
    {
        Handler handler;
        bool settled = false;
    };
    std::shared_ptr<State> _state;

public:
    Reply() = default;
};

struct RtpEncodingParameters
{
    bool active = true;
    quint32 ssrc = 0;
    int maxBitrate = 0; // bits per second; 0 = the codec's default
};

struct RtpSendParameters
{
    QList<RtpEncodingParameters> encodings;
};

struct ProduceOptions
{
    MediaStreamTrack *track = nullptr;
    MediaStream *stream = nullptr;
    QList<RtpEncodingParameters> encodings; // at most one is used
    QJsonObject codecOptions; // "opusMaxAverageBitrate", "opusFec", "opusDtx"
    QJsonObject appData;
    QString source; // "mic"
};

struct ConsumeOptions
{
    QString id;
    QString producerId;
    QString kind;
    QJsonObject rtpParameters;
    QJsonObject appData;
};

class Transport : public QObject
{
    Q_OBJECT
public:
    enum class Direction { Send, Recv };
    ~Transport() override;

    [[nodiscard]] QString id() const { return _options.id; }
    [[nodiscard]] Direction direction() const { return _direction; }
    [[nodiscard]] const TransportOptions &options() const { return _options; }
    [[nodiscard]] QJsonObject appData() const { return _options.appData; }
    [[nodiscard]] bool closed() const { return _closed; }

    // "new", "connecting", "connected", "disconnected", "failed" or "closed".
    [[nodiscard]] QString connectionState() const { return _connectionState; }
    Q_SIGNAL void connectionStateChanged(const QString &state);

    // The transport's DTLS parameters must reach the server's transport ("connect"). Emitted
    // once, before the first media is negotiated; media waits for the answer.
    Q_SIGNAL void connectRequested(const QJsonObject &dtlsParameters, zelmor::sfu::Reply reply);

    // Send transports: sends `track` as a new producer. The transport asks for the producer's
    // server id with `produceRequested` (resolve with {"id": …}) and then delivers the producer
    // with `producerCreated`, or reports `produceFailed`.
    void produce(const ProduceOptions &options);
    Q_SIGNAL void produceRequested(const QString &kind, const QJsonObject &rtpParameters, const QJsonObject &appData, zelmor::sfu::Reply reply);
    Q_SIGNAL void producerCreated(zelmor::sfu::Producer *producer);
    Q_SIGNAL void produceFailed(const QString &error);

    // Receive transports: receives the server's consumer; delivers it with `consumerCreated`
    // once negotiated, or reports `consumeFailed`.
    void consume(const ConsumeOptions &options);
    Q_SIGNAL void consumerCreated(zelmor::sfu::Consumer *consumer);
    Q_SIGNAL void consumeFailed(const QString &consumerId, const QString &error);

    // Closes the connection and every producer and consumer on it.
    void close();

    // Statistics of the whole transport: RTP streams, the ICE and DTLS state, the selected
    // candidate pair. Throws SfuError("InvalidStateError") when closed.
    QCoro::Task<StatsReport> getStats();

    // Internal state shared with the engine's threads and with producers and consumers.
    struct SendSlot;
    struct RecvSlot;
    struct Shared;

private:
    friend class Device;
    friend struct EngineCallbacks;
    friend class Producer;
    friend class RtpSender;
    friend class Consumer;

    Transport(Direction direction, TransportOptions options, QJsonObject audioCodec, QObject *parent);
    void setUpIce();
    void setConnectionState(const QString &state);
    void failAll(const QString &error);

    // Negotiation runs one round at a time; requests during a round start another after it.
    void negotiate();
    void negotiateSend();
    void negotiateRecv();
    void roundDone();
    void withConnect(const QString &localSdp, std::function<void()> then);
    void afterSendRound(QList<SendSlot *> fresh);
    void afterRecvRound(QList<RecvSlot *> fresh);
    void requestProducerId(SendSlot *slot, const QString &cname);
    void engineStateChanged(const QString &state);
    void audioArrived(const QString &mid);

    void updateGate(SendSlot *slot);
    void attachTrack(SendSlot *slot, MediaStreamTrack *track);
    void closeProducer(SendSlot *slot);
    void closeConsumer(RecvSlot *slot);
    void collectStats(std::function<void(StatsReport)> done);
    [[nodiscard]] StatsReport extraTransportStats() const;

    Direction _direction;
    TransportOptions _options;
    QJsonObject _audioCodec;
    QString _connectionState = QStringLiteral("new");
    bool _closed = false;

    enum class ConnectStage { NotAsked, Asked, Done, Failed };
    ConnectStage _connect = ConnectStage::NotAsked;
    QList<std::function<void()>> _afterConnect;
    bool _negotiating = false;
    bool _watchingDtls = false;
    bool _again = false;
    quint64 _sdpVersion = 0;

    std::shared_ptr<Shared> _shared;
    std::vector<std::unique_ptr<SendSlot>> _sendSlots;
    std::vector<std::unique_ptr<RecvSlot>> _recvSlots;
};

// The sending side of one producer: its encodings and its track.
class RtpSender
{
public:
    [[nodiscard]] RtpSendParameters getParameters() const;
    // Applies `active` and `maxBitrate` of the one encoding. False when the producer is
    // closed or the parameters do not match (another number of encodings or another SSRC).
    bool setParameters(const RtpSendParameters &parameters);
    [[nodiscard]] MediaStreamTrack *track() const;
    // Sends `track` instead (null: sends nothing). False when closed or the track has ended.
    bool replaceTrack(MediaStreamTrack *track);

private:
    friend class Producer;
    explicit RtpSender(Producer *producer)
        : _producer(producer)
    {
    }
    Producer *_producer;
};

class Producer : public QObject
{
    Q_OBJECT
public:
    ~Producer() override;
    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] QString kind() const { return QStringLiteral("audio"); }
    [[nodiscard]] QString localId() const;
    [[nodiscard]] bool closed() const { return _closed; }
    [[nodiscard]] bool paused() const;
    [[nodiscard]] QJsonObject rtpParameters() const { return _rtpParameters; }
    [[nodiscard]] QJsonObject appData() const { return _appData; }
    [[nodiscard]] MediaStreamTrack *track() const;
    [[nodiscard]] RtpSender *rtpSender() { return _closed ? nullptr : &_sender; }

    // Paused sends no RTP at all; the track keeps running.
    void pause();
    void resume();
    bool replaceTrack(MediaStreamTrack *track) { return _sender.replaceTrack(track); }
    void close();

    // outbound-rtp, remote-inbound-rtp (from the SFU's receiver reports) and media-source
    // entries of this producer. Throws SfuError("InvalidStateError") when closed.
    QCoro::Task<StatsReport> getStats();

    Q_SIGNAL void transportClosed();

private:
    friend class Transport;
    friend class RtpSender;
    Producer(Transport *transport, Transport::SendSlot *slot, QString id, QJsonObject rtpParameters, QJsonObject appData);

    QPointer<Transport> _transport;
    Transport::SendSlot *_slot;
    QString _id;
    QJsonObject _rtpParameters;
    QJsonObject _appData;
    bool _closed = false;
    RtpSender _sender{this};
};

class Consumer : public QObject
{
    Q_OBJECT
public:
    ~Consumer() override;
    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] QString producerId() const { return _producerId; }
    [[nodiscard]] QString kind() const { return QStringLiteral("audio"); }
    [[nodiscard]] bool closed() const { return _closed; }
    [[nodiscard]] bool paused() const { return _paused; }
    [[nodiscard]] QJsonObject rtpParameters() const { return _rtpParameters; }
    [[nodiscard]] QJsonObject appData() const { return _appData; }
    // The received audio; muted until the first packet arrives.
    [[nodiscard]] MediaStreamTrack *track() const { return _track; }

    // Paused delivers no audio to the track (received packets are still counted).
    void pause();
    void resume();
    void close();

    // inbound-rtp (with the received audio's level and energy) and remote-outbound-rtp
    // entries of this consumer. Throws SfuError("InvalidStateError") when closed.
    QCoro::Task<StatsReport> getStats();

    Q_SIGNAL void transportClosed();

private:
    friend class Transport;
    Consumer(Transport *transport, Transport::RecvSlot *slot, const ConsumeOptions &options);

    QPointer<Transport> _transport;
    Transport::RecvSlot *_slot;
    QString _id;
    QString _producerId;
    QJsonObject _rtpParameters;
    QJsonObject _appData;
    bool _paused = false;
    bool _closed = false;
    QPointer<MediaStreamTrack> _track;
};

} // namespace zelmor::sfu

Q_DECLARE_METATYPE(zelmor::sfu::Reply)
