#pragma once

// A send or receive transport: one WebRTC connection to the SFU, set up from the server's
// ICE-lite and DTLS parameters. It asks the application to carry its DTLS parameters and its
// new producers to the server through `connectRequested` and `produceRequested`; the answers
// may come late or never, and nothing waits for them on the event loop.
#include "sfu/consumer.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "sfu/reply.h"
#include "sfu/rtp_sender.h"
#include "sfu/sfu_types.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace zelmor::sfu {

struct EngineCallbacks;
class MediaStream;
class MediaStreamTrack;
namespace detail {
struct RecvSlot;
struct SendSlot;
} // namespace detail

struct ProduceOptions
{
    MediaStreamTrack *track = nullptr;
    MediaStream *stream = nullptr;
    QList<RtpEncodingParameters> encodings; // at most one is used
    QJsonObject codecOptions; // "opusMaxAverageBitrate", "opusFec", "opusDtx"
    QJsonObject appData;
    QString source; // "mic"
};

// What the application wants done once it has taken a delivered consumer (for instance
// telling the server to start sending). The transport only carries it to the consumer.
using ConsumerAccept = std::function<void(const QJsonObject &data)>;

struct ConsumeOptions
{
    QString id;
    QString producerId;
    QString kind;
    QJsonObject rtpParameters;
    QJsonObject appData;
    ConsumerAccept accept; // optional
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
    Q_SIGNAL void produceRequested(
        const QString &kind, const QJsonObject &rtpParameters, const QJsonObject &appData, zelmor::sfu::Reply reply);
    Q_SIGNAL void producerCreated(zelmor::sfu::Producer *producer);
    Q_SIGNAL void produceFailed(const QString &error);

    // Receive transports: receives the server's consumer; delivers it with `consumerCreated`
    // once negotiated (with the options' accept callback as `Consumer::accept()`), or reports
    // `consumeFailed`. Closing a producer or consumer renegotiates its section to inactive.
    void consume(const ConsumeOptions &options);
    Q_SIGNAL void consumerCreated(zelmor::sfu::Consumer *consumer);
    Q_SIGNAL void consumeFailed(const QString &consumerId, const QString &error);

    // Closes the connection and every producer and consumer on it.
    void close();

    // Statistics of the whole transport: RTP streams, the ICE and DTLS state, the selected
    // candidate pair. Throws SfuError("InvalidStateError") when closed.
    QCoro::Task<StatsReport> getStats();

    // Internal state shared with the engine's threads.
    struct Shared;

private:
    friend class Device;
    friend struct EngineCallbacks;
    friend struct TransportProbe; // tests look at the engine's descriptions
    friend class Producer;
    friend class RtpSender;
    friend class Consumer;

    Transport(Direction direction, TransportOptions options, QJsonObject audioCodec, QObject *parent);
    void setUpIce();
    void watchReceivedStreams();
    void setConnectionState(const QString &state);
    void failAll(const QString &error);

    // Negotiation runs one round at a time; requests during a round start another after it.
    void negotiate();
    void negotiateSend();
    void negotiateRecv();
    void roundDone();
    void withConnect(const QString &localSdp, std::function<void()> then);
    void requestProducerId(detail::SendSlot *slot, const QString &cname);
    void engineStateChanged(const QString &state);
    void audioArrived(const QString &mid, quint32 ssrc);

    void updateGate(detail::SendSlot *slot);
    void attachTrack(detail::SendSlot *slot, MediaStreamTrack *track);
    void closeProducer(detail::SendSlot *slot);
    void closeConsumer(detail::RecvSlot *slot);
    void dropReceivedStream(quint32 ssrc);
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
    std::vector<std::unique_ptr<detail::SendSlot>> _sendSlots;
    std::vector<std::unique_ptr<detail::RecvSlot>> _recvSlots;
};

} // namespace zelmor::sfu
