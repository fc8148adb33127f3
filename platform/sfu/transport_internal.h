#pragma once

// What the transport's files, its producers and its consumers share: the per-producer and
// per-consumer state, the parts the engine's threads reach, and the engine's session
// descriptions. Not part of the interface.
#include "sfu/gst_support.h"
#include "sfu/media_stream.h"
#include "sfu/sdp.h"
#include "sfu/transport.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <map>
#include <memory>
#include <mutex>

namespace zelmor::sfu {

namespace detail {

// The received audio of one consumer.
class RemoteTrack : public MediaStreamTrack
{
public:
    explicit RemoteTrack(QObject *parent)
        : MediaStreamTrack(QStringLiteral("remote"), true, parent)
    {
        setMuted(true);
    }
    using MediaStreamTrack::markEnded;
    using MediaStreamTrack::setMuted;
};

struct SendSlot
{
    QString localId;
    QString mid;
    quint32 ssrc = 0;
    int bitrate = 32000;
    bool fec = true;
    bool dtx = false;
    GstElement *appsrc = nullptr;
    GstElement *valve = nullptr;
    GstElement *encoder = nullptr;
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    // What the sender sends (null: nothing), and the producer's own track, which a sender's
    // track replacement leaves alone.
    QPointer<MediaStreamTrack> track;
    QPointer<MediaStreamTrack> producerTrack;
    QJsonObject appData;
    bool negotiated = false;
    bool active = true;
    bool paused = false;
    bool closed = false;
    bool closeNegotiated = false; // the engine's description shows the section inactive
    // The gate lets the track's audio through; the track knows (it captures only then).
    bool gateOpen = false;
    QPointer<Producer> producer;

    ~SendSlot()
    {
        if (gateOpen && track)
            track->senderGateChanged(false);
        if (transceiver)
            gst_object_unref(transceiver);
    }
};

struct RecvSlot
{
    QString mid;
    quint32 ssrc = 0;
    sdp::RemoteMedia media;
    QPointer<Consumer> consumer;
    bool negotiated = false;
    bool failed = false;
    bool closed = false;
    bool closeNegotiated = false;
};

using DescriptionPtr = std::shared_ptr<GstWebRTCSessionDescription>;
DescriptionPtr descriptionFromReply(const StructurePtr &reply, const char *field);
DescriptionPtr descriptionFromText(GstWebRTCSDPType type, const QString &text);
QString descriptionText(const DescriptionPtr &d);
// The error of a set-*-description reply, or empty.
QString replyError(const StructurePtr &reply);
// The DTLS transport of the bundle (a new reference), or null before the first negotiation.
GstWebRTCDTLSTransport *dtlsTransportOf(GstElement *webrtc);

} // namespace detail

// What the engine's threads reach: the pipeline, and the received tracks by mid and by SSRC.
struct Transport::Shared
{
    std::mutex mutex;
    std::map<QString, std::shared_ptr<detail::AudioFeed>> feedsByMid;
    std::map<quint32, std::shared_ptr<detail::AudioFeed>> feedsBySsrc;
    // The interarrival jitter last reported for each received SSRC, in ms, and the jitter
    // buffer's wait it asked for.
    std::map<quint32, double> jitterBySsrc;
    guint jitterBufferMs = detail::kMinJitterBufferMs;
    GstElement *pipeline = nullptr; // owned by the runner
    GstElement *webrtc = nullptr;
    // Set by close() before the pipeline stops. A received stream's decoder added after that
    // would join the pipeline while it goes down and be freed still running; under `lifeMutex`
    // a decoder is either in before the stop begins or never.
    std::mutex lifeMutex;
    bool closing = false;
    // The decoder branch of each received SSRC (under `lifeMutex`), so that a closed
    // consumer's goes while the transport lives.
    std::map<quint32, GstElement *> branchesBySsrc;
    ~Shared()
    {
        for (const auto &[ssrc, bin] : branchesBySsrc)
            gst_object_unref(bin);
    }
    QPointer<Transport> owner;
    std::unique_ptr<detail::PipelineRunner> runner;
};

// The engine's threads reach a transport only through these, on the Qt thread.
struct EngineCallbacks
{
    static void audioArrived(Transport *t, const QString &mid, quint32 ssrc) { t->audioArrived(mid, ssrc); }
    static void stateChanged(Transport *t, const QString &state) { t->engineStateChanged(state); }
};

} // namespace zelmor::sfu
