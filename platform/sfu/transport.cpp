#include "sfu/transport.h"

#include "sfu/gst_support.h"
#include "sfu/media_stream.h"
#include "sfu/sdp.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHostAddress>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPromise>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QUrl>

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <map>

Q_LOGGING_CATEGORY(lcTransport, "zelmor.sfu.transport")

namespace zelmor::sfu {

using detail::StructurePtr;

// ---------------------------------------------------------------- Reply

Reply::Reply(Handler handler)
    : _state(std::make_shared<State>())
{
    _state->handler = std::move(handler);
}

void Reply::resolve(const QJsonObject &data) const
{
    if (!_state || _state->settled)
        return;
    _state->settled = true;
    if (auto handler = std::move(_state->handler))
        handler(true, data, {});
}

void Reply::reject(const QString &error) const
{
    if (!_state || _state->settled)
        return;
    _state->settled = true;
    if (auto handler = std::move(_state->handler))
        handler(false, {}, error.isEmpty() ? QStringLiteral("rejected") : error);
}

// ---------------------------------------------------------------- internals

namespace {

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

using DescriptionPtr = std::shared_ptr<GstWebRTCSessionDescription>;

DescriptionPtr adoptDescription(GstWebRTCSessionDescription *d)
{
    return DescriptionPtr(d, [](GstWebRTCSessionDescription *p) {
        if (p)
            gst_webrtc_session_description_free(p);
    });
}

DescriptionPtr descriptionFromReply(const StructurePtr &reply, const char *field)
{
    GstWebRTCSessionDescription *d = nullptr;
    if (reply && gst_structure_has_field(reply.get(), field))
        gst_structure_get(reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
    return adoptDescription(d);
}

DescriptionPtr descriptionFromText(GstWebRTCSDPType type, const QString &text)
{
    GstSDPMessage *message = nullptr;
    if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &message) != GST_SDP_OK)
        return {};
    return adoptDescription(gst_webrtc_session_description_new(type, message));
}

QString descriptionText(const DescriptionPtr &d)
{
    gchar *text = gst_sdp_message_as_text(d->sdp);
    QString s = QString::fromUtf8(text);
    g_free(text);
    return s;
}

// The error of a set-*-description reply, or empty.
QString replyError(const StructurePtr &reply)
{
    if (!reply || !gst_structure_has_field(reply.get(), "error"))
        return {};
    GError *e = nullptr;
    gst_structure_get(reply.get(), "error", G_TYPE_ERROR, &e, nullptr);
    QString text = e ? QString::fromUtf8(e->message) : QStringLiteral("engine error");
    g_clear_error(&e);
    return text;
}

QString stateName(GstWebRTCPeerConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
        return QStringLiteral("new");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return QStringLiteral("connecting");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return QStringLiteral("connected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return QStringLiteral("disconnected");
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return QStringLiteral("failed");
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

QString enumNick(GType type, int value)
{
    GEnumClass *k = G_ENUM_CLASS(g_type_class_ref(type));
    GEnumValue *v = g_enum_get_value(k, value);
    QString nick = v ? QString::fromUtf8(v->value_nick) : QString();
    g_type_class_unref(k);
    return nick;
}

QString statsTypeName(GstWebRTCStatsType type)
{
    switch (type) {
    case GST_WEBRTC_STATS_CODEC:
        return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP:
        return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
        return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
        return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
        return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_PEER_CONNECTION:
        return QStringLiteral("peer-connection");
    default:
        // The engine's transport and candidate entries lack counters and swap local and
        // remote; the transport reports its own instead.
        return {};
    }
}

QString camelCase(const char *kebab)
{
    QString out;
    bool upper = false;
    for (const char *c = kebab; *c; ++c) {
        if (*c == '-') {
            upper = true;
        } else {
            out += upper ? QChar::fromLatin1(*c).toUpper() : QChar::fromLatin1(*c);
            upper = false;
        }
    }
    return out;
}

StatsReport convertStats(const GstStructure *reply)
{
    StatsReport report;
    if (!reply)
        return report;
    gst_structure_foreach(
        reply,
        [](GQuark, const GValue *value, gpointer data) -> gboolean {
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                return TRUE;
            const GstStructure *s = gst_value_get_structure(value);
            GstWebRTCStatsType type;
            if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                return TRUE;
            StatsEntry entry;
            entry.type = statsTypeName(type);
            if (entry.type.isEmpty())
                return TRUE;
            entry.id = QString::fromUtf8(gst_structure_get_string(s, "id"));
            for (int i = 0; i < gst_structure_n_fields(s); ++i) {
                const char *name = gst_structure_nth_field_name(s, i);
                const GValue *v = gst_structure_get_value(s, name);
                const QString key = camelCase(name);
                if (key == QLatin1String("type"))
                    continue;
                switch (G_VALUE_TYPE(v)) {
                case G_TYPE_UINT:
                    entry.values.insert(key, double(g_value_get_uint(v)));
                    break;
                case G_TYPE_INT:
                    entry.values.insert(key, g_value_get_int(v));
                    break;
                case G_TYPE_UINT64:
                    entry.values.insert(key, double(g_value_get_uint64(v)));
                    break;
                case G_TYPE_INT64:
                    entry.values.insert(key, double(g_value_get_int64(v)));
                    break;
                case G_TYPE_DOUBLE:
                    entry.values.insert(key, g_value_get_double(v));
                    break;
                case G_TYPE_BOOLEAN:
                    entry.values.insert(key, bool(g_value_get_boolean(v)));
                    break;
                case G_TYPE_STRING:
                    entry.values.insert(key, QString::fromUtf8(g_value_get_string(v)));
                    break;
                default:
                    break;
                }
            }
            if (entry.type.endsWith(QLatin1String("-rtp")))
                entry.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
            entry.values.insert(QStringLiteral("type"), entry.type);
            static_cast<StatsReport *>(data)->append(entry);
            return TRUE;
        },
        &report);
    return report;
}

bool isLoopback(const QString &address)
{
    return QHostAddress(address).isLoopback();
}

} // namespace

struct Transport::SendSlot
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
    QPointer<MediaStreamTrack> track;
    QJsonObject appData;
    bool negotiated = false;
    bool active = true;
    bool paused = false;
    bool closed = false;
    QPointer<Producer> producer;

    ~SendSlot()
    {
        if (transceiver)
            gst_object_unref(transceiver);
    }
};

struct Transport::RecvSlot
{
    QString mid;
    quint32 ssrc = 0;
    sdp::RemoteMedia media;
    QPointer<Consumer> consumer;
    bool negotiated = false;
    bool failed = false;
};

// What the engine's threads reach: the pipeline, and the received tracks by mid.
struct Transport::Shared
{
    std::mutex mutex;
    std::map<QString, std::shared_ptr<detail::AudioFeed>> feedsByMid;
    GstElement *pipeline = nullptr; // owned by the runner
    GstElement *webrtc = nullptr;
    QPointer<Transport> owner;
    std::unique_ptr<detail::PipelineRunner> runner;
};

namespace {

} // namespace

// The engine's threads reach a transport only through these, on the Qt thread.
struct EngineCallbacks
{
    static void audioArrived(Transport *t, const QString &mid) { t->audioArrived(mid); }
    static void stateChanged(Transport *t, const QString &state) { t->engineStateChanged(state); }
};

namespace {

struct ReceiveBranch
{
    std::shared_ptr<detail::AudioFeed> feed;
    QPointer<Transport> owner;
    QString mid;
};

// On a streaming thread: a new received stream gets its decoder, linked at once (an
// unlinked pad would stop the whole receive pipeline).
void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto &shared = *static_cast<std::shared_ptr<Transport::Shared> *>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    gchar *mid = nullptr;
    if (transceiver) {
        g_object_get(transceiver, "mid", &mid, nullptr);
        gst_object_unref(transceiver);
    }
    const QString midText = QString::fromUtf8(mid);
    g_free(mid);
    std::shared_ptr<detail::AudioFeed> feed;
    {
        std::lock_guard lock(shared->mutex);
        auto it = shared->feedsByMid.find(midText);
        if (it != shared->feedsByMid.end())
            feed = it->second;
    }
    GError *error = nullptr;
    const QString description = feed
        ? QStringLiteral("queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! %1 ! appsink name=out sync=false max-buffers=50 drop=true")
              .arg(QLatin1String(detail::kRawAudioCaps))
        : QStringLiteral("fakesink sync=false");
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        return;
    }
    if (feed) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink *appsink, gpointer d) {
            auto *branch = static_cast<ReceiveBranch *>(d);
            if (GstSample *sample = gst_app_sink_pull_sample(appsink)) {
                branch->feed->push(gst_sample_get_buffer(sample));
                gst_sample_unref(sample);
                if (branch->feed->buffers() == 1) {
                    detail::postToQt([owner = branch->owner, mid = branch->mid] {
                        if (owner)
                            EngineCallbacks::audioArrived(owner, mid);
                    });
                }
            }
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new ReceiveBranch{feed, shared->owner, midText},
            [](gpointer d) { delete static_cast<ReceiveBranch *>(d); });
        gst_object_unref(sink);
    }
    gst_bin_add(GST_BIN(shared->pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad *sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

void onConnectionState(GObject *webrtc, GParamSpec *, gpointer data)
{
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    detail::postToQt([owner = *static_cast<QPointer<Transport> *>(data), name = stateName(state)] {
        if (owner)
            EngineCallbacks::stateChanged(owner, name);
    });
}

// The SFU ends a transport it closes with a DTLS close_notify; webrtcbin shows that only on
// the DTLS transport, not in the connection state.
void onDtlsState(GObject *dtls, GParamSpec *, gpointer data)
{
    GstWebRTCDTLSTransportState state;
    g_object_get(dtls, "state", &state, nullptr);
    if (state != GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED && state != GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED)
        return;
    detail::postToQt([owner = *static_cast<QPointer<Transport> *>(data)] {
        if (owner)
            EngineCallbacks::stateChanged(owner, QStringLiteral("failed"));
    });
}

GstWebRTCDTLSTransport *dtlsTransportOf(GstElement *webrtc)
{
    GstWebRTCDTLSTransport *dtls = nullptr;
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    if (!transceivers)
        return nullptr;
    for (guint i = 0; i < transceivers->len && !dtls; ++i) {
        auto *t = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
        for (const char *side : {"sender", "receiver"}) {
            GObject *endpoint = nullptr;
            g_object_get(t, side, &endpoint, nullptr);
            if (endpoint) {
                g_object_get(endpoint, "transport", &dtls, nullptr);
                g_object_unref(endpoint);
            }
            if (dtls)
                break;
        }
    }
    g_array_unref(transceivers);
    return dtls;
}

} // namespace

// ---------------------------------------------------------------- Transport

Transport::Transport(Direction direction, TransportOptions options, QJsonObject audioCodec, QObject *parent)
    : QObject(parent)
    , _direction(direction)
    , _options(std::move(options))
    , _audioCodec(std::move(audioCodec))
    , _shared(std::make_shared<Shared>())
{
    detail::ensureEngine();
    _shared->owner = this;
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    // The jitter buffer holds 200 ms by default; voice on a short path needs far less.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(60), nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    if (_direction == Direction::Send) {
        // The microphone paces the send side; waiting on this pipeline's own clock as well
        // (another pipeline stamped the samples) starved the encoder when a track fed two.
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), nullptr);
    }
    _shared->pipeline = pipeline;
    _shared->webrtc = webrtc;
    _shared->runner = std::make_unique<detail::PipelineRunner>(pipeline);
    setUpIce();

    detail::connectSignal(webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), QPointer<Transport>(this));
    if (_direction == Direction::Recv)
        detail::connectSignal(webrtc, "pad-added", G_CALLBACK(onPadAdded), _shared);

    // webrtcbin needs to run before it can negotiate; it opens no device, so this is quick.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qCWarning(lcTransport) << "engine refused to start transport" << _options.id;
        _closed = true;
        _connectionState = QStringLiteral("failed");
    }
}

Transport::~Transport()
{
    // Nobody hears of a transport that is being destroyed.
    const QSignalBlocker quiet(this);
    for (const auto &slot : _sendSlots)
        if (slot->producer)
            slot->producer->blockSignals(true);
    for (const auto &slot : _recvSlots)
        if (slot->consumer)
            slot->consumer->blockSignals(true);
    close();
}

void Transport::setUpIce()
{
    GstElement *webrtc = _shared->webrtc;
    GObject *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    bool tcp = false;
    bool allLoopback = true;
    for (const auto &c : _options.iceCandidates) {
        tcp = tcp || c.protocol == QLatin1String("tcp");
        allLoopback = allLoopback && isLoopback(c.address);
    }
    g_object_set(ice, "ice-tcp", gboolean(tcp), nullptr);
    NiceAgent *agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    // No UPnP discovery (SSDP on every interface) for a client that reaches a server with
    // public candidates; binding-request keepalives so that a silent SFU fails the pair.
    g_object_set(agent, "upnp", FALSE, "keepalive-conncheck", TRUE, nullptr);
    if (allLoopback) {
        // libnice skips loopback when it gathers by itself; an SFU on this machine needs it.
        NiceAddress address;
        nice_address_init(&address);
        const QString local = QHostAddress(_options.iceCandidates.first().address).protocol() == QAbstractSocket::IPv6Protocol
            ? QStringLiteral("::1")
            : QStringLiteral("127.0.0.1");
        nice_address_set_from_string(&address, local.toUtf8().constData());
        nice_agent_add_local_address(agent, &address);
    }
    g_object_unref(agent);
    g_object_unref(ice);

    bool haveStun = false;
    for (const auto &server : _options.iceServers) {
        for (const auto &url : server.urls) {
            const int colon = url.indexOf(QLatin1Char(':'));
            if (colon <= 0)
                continue;
            const QString scheme = url.left(colon).toLower();
            const QString rest = url.mid(colon + 1);
            if (scheme == QLatin1String("stun") && !haveStun) {
                g_object_set(webrtc, "stun-server", QStringLiteral("stun://%1").arg(rest).toUtf8().constData(), nullptr);
                haveStun = true;
            } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
                const QString user = QString::fromUtf8(QUrl::toPercentEncoding(server.username));
                const QString password = QString::fromUtf8(QUrl::toPercentEncoding(server.credential));
                const QString uri = QStringLiteral("%1://%2:%3@%4").arg(scheme, user, password, rest);
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc, "add-turn-server", uri.toUtf8().constData(), &added);
            }
        }
    }
}

void Transport::setConnectionState(const QString &state)
{
    if (_connectionState == state)
        return;
    _connectionState = state;
    Q_EMIT connectionStateChanged(state);
}

void Transport::engineStateChanged(const QString &state)
{
    if (!_closed)
        setConnectionState(state);
}

void Transport::audioArrived(const QString &mid)
{
    for (const auto &slot : _recvSlots) {
        if (slot->mid == mid && slot->consumer && slot->consumer->_track)
            static_cast<RemoteTrack *>(slot->consumer->_track.data())->setMuted(false);
    }
}

void Transport::negotiate()
{
    if (_closed)
        return;
    if (_negotiating) {
        _again = true;
        return;
    }
    _negotiating = true;
    if (_direction == Direction::Send)
        negotiateSend();
    else
        negotiateRecv();
}

void Transport::roundDone()
{
    _negotiating = false;
    if (!_watchingDtls && !_closed) {
        if (GstWebRTCDTLSTransport *dtls = dtlsTransportOf(_shared->webrtc)) {
            _watchingDtls = true;
            detail::connectSignal(dtls, "notify::state", G_CALLBACK(onDtlsState), QPointer<Transport>(this));
            gst_object_unref(dtls);
        }
    }
    if (_again && !_closed) {
        _again = false;
        negotiate();
    }
}

void Transport::failAll(const QString &error)
{
    for (const auto &slot : _sendSlots) {
        if (!slot->negotiated && !slot->closed) {
            slot->closed = true;
            attachTrack(slot.get(), nullptr);
            Q_EMIT produceFailed(error);
        }
    }
    for (const auto &slot : _recvSlots) {
        if (!slot->negotiated && !slot->failed) {
            slot->failed = true;
            Q_EMIT consumeFailed(slot->consumer ? slot->consumer->id() : QString(), error);
        }
    }
}

void Transport::withConnect(const QString &localSdp, std::function<void()> then)
{
    switch (_connect) {
    case ConnectStage::Done:
        then();
        return;
    case ConnectStage::Failed:
        failAll(QStringLiteral("transport connect failed"));
        roundDone();
        return;
    case ConnectStage::Asked:
        _afterConnect.append(std::move(then));
        return;
    case ConnectStage::NotAsked:
        break;
    }
    _connect = ConnectStage::Asked;
    _afterConnect.append(std::move(then));
    const sdp::LocalDescription local = sdp::parseLocal(localSdp);
    DtlsParameters dtls;
    // Offering actpass against a passive answer, or answering active, makes us the client.
    dtls.role = local.setup == QLatin1String("passive") ? QStringLiteral("server") : QStringLiteral("client");
    dtls.fingerprints.append(local.fingerprint);
    QPointer<Transport> self(this);
    Q_EMIT connectRequested(dtls.toJson(), Reply([self](bool ok, const QJsonObject &, const QString &error) {
        if (!self || self->_closed)
            return;
        const auto waiting = std::exchange(self->_afterConnect, {});
        if (ok) {
            self->_connect = ConnectStage::Done;
            for (const auto &fn : waiting)
                fn();
        } else {
            self->_connect = ConnectStage::Failed;
            self->failAll(QStringLiteral("transport connect failed: ") + error);
            self->roundDone();
        }
    }));
}

// ---------------------------------------------------------------- sending

void Transport::produce(const ProduceOptions &options)
{
    auto fail = [this](const QString &error) {
        QPointer<Transport> self(this);
        // Reported on the next turn, as the engine's answers are.
        detail::postToQt([self, error] {
            if (self)
                Q_EMIT self->produceFailed(error);
        });
    };
    if (_direction != Direction::Send)
        return fail(QStringLiteral("not a send transport"));
    if (_closed)
        return fail(QStringLiteral("transport closed"));
    if (!options.track || options.track->readyState() == MediaStreamTrack::ReadyState::Ended)
        return fail(QStringLiteral("no live track"));

    auto slot = std::make_unique<SendSlot>();
    slot->localId = QString::number(_sendSlots.size());
    slot->ssrc = QRandomGenerator::global()->bounded(1u, 0x7fffffffu);
    slot->appData = options.appData;
    if (!options.encodings.isEmpty() && options.encodings.first().maxBitrate > 0)
        slot->bitrate = options.encodings.first().maxBitrate;
    else if (options.codecOptions.contains(QLatin1String("opusMaxAverageBitrate")))
        slot->bitrate = options.codecOptions.value(QLatin1String("opusMaxAverageBitrate")).toInt(32000);
    slot->fec = options.codecOptions.value(QLatin1String("opusFec")).toBool(true);
    slot->dtx = options.codecOptions.value(QLatin1String("opusDtx")).toBool(false);
    if (!options.encodings.isEmpty())
        slot->active = options.encodings.first().active;

    const int pt = _audioCodec.value(QLatin1String("preferredPayloadType")).toInt();
    // The SSRC goes on the payloader and in the caps, or the offer carries none.
    const QString description = QStringLiteral(
        "appsrc name=in is-live=true do-timestamp=true format=time caps=%1 max-bytes=19200 block=false leaky-type=downstream "
        "! audioconvert ! audioresample ! valve name=gate drop=false "
        "! opusenc name=enc bitrate=%2 frame-size=20 inband-fec=%3 dtx=%4 audio-type=voice "
        "! rtpopuspay pt=%5 ssrc=%6 ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=%5,ssrc=(uint)%6\"")
                                    .arg(QLatin1String(detail::kRawAudioCaps))
                                    .arg(slot->bitrate)
                                    .arg(slot->fec ? QLatin1String("true") : QLatin1String("false"))
                                    .arg(slot->dtx ? QLatin1String("true") : QLatin1String("false"))
                                    .arg(pt)
                                    .arg(slot->ssrc);
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        const QString text = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return fail(text);
    }
    slot->appsrc = gst_bin_get_by_name(GST_BIN(bin), "in");
    slot->valve = gst_bin_get_by_name(GST_BIN(bin), "gate");
    slot->encoder = gst_bin_get_by_name(GST_BIN(bin), "enc");
    gst_object_unref(slot->appsrc); // the bin keeps them
    gst_object_unref(slot->valve);
    gst_object_unref(slot->encoder);
    gst_bin_add(GST_BIN(_shared->pipeline), bin);
    GstPad *sinkPad = gst_element_request_pad_simple(_shared->webrtc, "sink_%u");
    GstPad *srcPad = gst_element_get_static_pad(bin, "src");
    gst_pad_link(srcPad, sinkPad);
    gst_object_unref(srcPad);
    g_object_get(sinkPad, "transceiver", &slot->transceiver, nullptr);
    gst_object_unref(sinkPad);
    if (slot->transceiver)
        g_object_set(slot->transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    gst_element_sync_state_with_parent(bin);

    SendSlot *raw = slot.get();
    _sendSlots.push_back(std::move(slot));
    updateGate(raw);
    attachTrack(raw, options.track);
    negotiate();
}

void Transport::negotiateSend()
{
    QList<SendSlot *> fresh;
    for (const auto &slot : _sendSlots)
        if (!slot->negotiated && !slot->closed)
            fresh.append(slot.get());
    if (fresh.isEmpty())
        return roundDone();

    detail::promiseCall(_shared->webrtc, "create-offer", nullptr, this, [this, fresh](StructurePtr reply) {
        DescriptionPtr offer = descriptionFromReply(reply, "offer");
        if (!offer) {
            failAll(QStringLiteral("no offer: ") + replyError(reply));
            return roundDone();
        }
        const QString offerText = descriptionText(offer);
        detail::promiseCall(_shared->webrtc, "set-local-description", offer.get(), this, [this, fresh, offer, offerText](StructurePtr set) {
            if (const QString e = replyError(set); !e.isEmpty()) {
                failAll(QStringLiteral("local offer refused: ") + e);
                return roundDone();
            }
            // Each transceiver has the m-line of its creation order (webrtcbin 1.22 leaves the
            // transceiver's own mid unset until later).
            const sdp::LocalDescription local = sdp::parseLocal(offerText);
            for (size_t i = 0; i < _sendSlots.size() && i < size_t(local.mids.size()); ++i)
                _sendSlots[i]->mid = local.mids[int(i)];
            const QHash<quint32, QString> cnames = local.cnames;
            withConnect(offerText, [this, fresh, cnames] {
                QList<sdp::RemoteMedia> media;
                const int pt = _audioCodec.value(QLatin1String("preferredPayloadType")).toInt();
                for (const auto &slot : _sendSlots) {
                    if (slot->mid.isEmpty())
                        continue;
                    sdp::RemoteMedia m;
                    m.mid = slot->mid;
                    m.direction = sdp::RemoteMedia::Direction::RecvOnly;
                    m.payloadType = pt;
                    m.encodingName = QStringLiteral("opus");
                    m.fmtp = QStringLiteral("minptime=10;useinbandfec=1");
                    media.append(m);
                }
                QString answerText;
                try {
                    answerText = sdp::buildRemote(_options, media, ++_sdpVersion, false);
                } catch (const SfuError &e) {
                    failAll(QString::fromUtf8(e.what()));
                    return roundDone();
                }
                DescriptionPtr answer = descriptionFromText(GST_WEBRTC_SDP_TYPE_ANSWER, answerText);
                if (!answer) {
                    failAll(QStringLiteral("remote answer does not parse"));
                    return roundDone();
                }
                detail::promiseCall(_shared->webrtc, "set-remote-description", answer.get(), this, [this, fresh, answer, cnames](StructurePtr set) {
                    if (const QString e = replyError(set); !e.isEmpty()) {
                        failAll(QStringLiteral("remote answer refused: ") + e);
                        return roundDone();
                    }
                    for (SendSlot *slot : fresh) {
                        slot->negotiated = true;
                        requestProducerId(slot, cnames.value(slot->ssrc));
                    }
                    roundDone();
                });
            });
        });
    });
}

void Transport::requestProducerId(SendSlot *slot, const QString &cname)
{
    const int pt = _audioCodec.value(QLatin1String("preferredPayloadType")).toInt();
    QJsonObject parameters{{QStringLiteral("minptime"), 10}, {QStringLiteral("useinbandfec"), slot->fec ? 1 : 0}};
    if (slot->dtx)
        parameters.insert(QStringLiteral("usedtx"), 1);
    const QJsonObject rtp{
        {QStringLiteral("mid"), slot->mid},
        {QStringLiteral("codecs"),
            QJsonArray{QJsonObject{
                {QStringLiteral("mimeType"), QStringLiteral("audio/opus")},
                {QStringLiteral("payloadType"), pt},
                {QStringLiteral("clockRate"), 48000},
                {QStringLiteral("channels"), 2},
                {QStringLiteral("parameters"), parameters},
                {QStringLiteral("rtcpFeedback"), QJsonArray{}},
            }}},
        {QStringLiteral("headerExtensions"), QJsonArray{}},
        {QStringLiteral("encodings"), QJsonArray{QJsonObject{{QStringLiteral("ssrc"), double(slot->ssrc)}}}},
        {QStringLiteral("rtcp"), QJsonObject{{QStringLiteral("cname"), cname.isEmpty() ? _options.id : cname}, {QStringLiteral("reducedSize"), true}}},
    };
    QPointer<Transport> self(this);
    Q_EMIT produceRequested(QStringLiteral("audio"), rtp, slot->appData, Reply([self, slot, rtp](bool ok, const QJsonObject &data, const QString &error) {
        if (!self || self->_closed || slot->closed)
            return;
        const QString id = data.value(QLatin1String("id")).toString();
        if (!ok || id.isEmpty()) {
            self->closeProducer(slot);
            Q_EMIT self->produceFailed(ok ? QStringLiteral("no producer id") : error);
            return;
        }
        auto *producer = new Producer(self, slot, id, rtp, slot->appData);
        slot->producer = producer;
        Q_EMIT self->producerCreated(producer);
    }));
}

void Transport::updateGate(SendSlot *slot)
{
    const bool send = !slot->closed && slot->active && !slot->paused;
    if (slot->valve)
        g_object_set(slot->valve, "drop", gboolean(!send), nullptr);
}

void Transport::attachTrack(SendSlot *slot, MediaStreamTrack *track)
{
    if (slot->track)
        slot->track->feed()->removeSink(slot->appsrc);
    slot->track = track;
    if (track)
        track->feed()->addSink(slot->appsrc);
}

void Transport::closeProducer(SendSlot *slot)
{
    if (slot->closed)
        return;
    slot->closed = true;
    updateGate(slot);
    attachTrack(slot, nullptr);
}

// ---------------------------------------------------------------- receiving

void Transport::consume(const ConsumeOptions &options)
{
    QPointer<Transport> self(this);
    auto fail = [self, id = options.id](const QString &error) {
        detail::postToQt([self, id, error] {
            if (self)
                Q_EMIT self->consumeFailed(id, error);
        });
    };
    if (_direction != Direction::Recv)
        return fail(QStringLiteral("not a receive transport"));
    if (_closed)
        return fail(QStringLiteral("transport closed"));
    if (options.kind != QLatin1String("audio"))
        return fail(QStringLiteral("only audio can be received"));
    auto slot = std::make_unique<RecvSlot>();
    try {
        slot->media = sdp::consumerMedia(options.rtpParameters, options.id, options.producerId);
    } catch (const SfuError &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    for (const auto &other : _recvSlots)
        if (other->mid == slot->media.mid && !other->failed)
            return fail(QStringLiteral("mid already in use"));
    slot->mid = slot->media.mid;
    slot->ssrc = slot->media.ssrc;
    RecvSlot *raw = slot.get();
    _recvSlots.push_back(std::move(slot));
    auto *consumer = new Consumer(this, raw, options);
    raw->consumer = consumer;
    {
        std::lock_guard lock(_shared->mutex);
        _shared->feedsByMid[raw->mid] = consumer->_track->feed();
    }
    negotiate();
}

void Transport::negotiateRecv()
{
    QList<RecvSlot *> fresh;
    QList<sdp::RemoteMedia> media;
    for (const auto &slot : _recvSlots) {
        if (slot->failed)
            continue;
        media.append(slot->media);
        if (!slot->negotiated)
            fresh.append(slot.get());
    }
    if (fresh.isEmpty())
        return roundDone();
    QString offerText;
    try {
        offerText = sdp::buildRemote(_options, media, ++_sdpVersion, true);
    } catch (const SfuError &e) {
        failAll(QString::fromUtf8(e.what()));
        return roundDone();
    }
    DescriptionPtr offer = descriptionFromText(GST_WEBRTC_SDP_TYPE_OFFER, offerText);
    if (!offer) {
        failAll(QStringLiteral("remote offer does not parse"));
        return roundDone();
    }
    detail::promiseCall(_shared->webrtc, "set-remote-description", offer.get(), this, [this, fresh, offer](StructurePtr set) {
        if (const QString e = replyError(set); !e.isEmpty()) {
            failAll(QStringLiteral("remote offer refused: ") + e);
            return roundDone();
        }
        detail::promiseCall(_shared->webrtc, "create-answer", nullptr, this, [this, fresh](StructurePtr reply) {
            DescriptionPtr answer = descriptionFromReply(reply, "answer");
            if (!answer) {
                failAll(QStringLiteral("no answer: ") + replyError(reply));
                return roundDone();
            }
            withConnect(descriptionText(answer), [this, fresh, answer] {
                detail::promiseCall(_shared->webrtc, "set-local-description", answer.get(), this, [this, fresh, answer](StructurePtr set) {
                    if (const QString e = replyError(set); !e.isEmpty()) {
                        failAll(QStringLiteral("local answer refused: ") + e);
                        return roundDone();
                    }
                    for (RecvSlot *slot : fresh) {
                        slot->negotiated = true;
                        if (slot->consumer && !slot->consumer->closed())
                            Q_EMIT consumerCreated(slot->consumer);
                    }
                    roundDone();
                });
            });
        });
    });
}

void Transport::closeConsumer(RecvSlot *slot)
{
    std::lock_guard lock(_shared->mutex);
    _shared->feedsByMid.erase(slot->mid);
}

// ---------------------------------------------------------------- closing and statistics

void Transport::close()
{
    if (_closed && !_shared->runner)
        return;
    const bool wasOpen = !_closed;
    _closed = true;
    for (const auto &slot : _sendSlots) {
        closeProducer(slot.get());
        if (slot->producer && !slot->producer->_closed) {
            slot->producer->_closed = true;
            Q_EMIT slot->producer->transportClosed();
        }
    }
    for (const auto &slot : _recvSlots) {
        closeConsumer(slot.get());
        if (Consumer *c = slot->consumer; c && !c->_closed) {
            c->_closed = true;
            if (c->_track)
                static_cast<RemoteTrack *>(c->_track.data())->markEnded();
            Q_EMIT c->transportClosed();
        }
    }
    _afterConnect.clear();
    // Stopping webrtcbin joins its threads; the runner does it in the background.
    _shared->runner.reset();
    if (wasOpen)
        setConnectionState(QStringLiteral("closed"));
}

void Transport::collectStats(std::function<void(StatsReport)> done)
{
    detail::promiseCall(_shared->webrtc, "get-stats", nullptr, this, [this, done = std::move(done)](StructurePtr reply) {
        StatsReport report = convertStats(reply.get());
        report += extraTransportStats();
        done(std::move(report));
    });
}

StatsReport Transport::extraTransportStats() const
{
    StatsReport report;
    GstWebRTCPeerConnectionState pc;
    GstWebRTCICEConnectionState iceState;
    g_object_get(_shared->webrtc, "connection-state", &pc, "ice-connection-state", &iceState, nullptr);
    QString dtlsState = QStringLiteral("new");
    if (GstWebRTCDTLSTransport *dtls = dtlsTransportOf(_shared->webrtc)) {
        GstWebRTCDTLSTransportState state;
        g_object_get(dtls, "state", &state, nullptr);
        dtlsState = enumNick(GST_TYPE_WEBRTC_DTLS_TRANSPORT_STATE, state);
        gst_object_unref(dtls);
    }

    QJsonObject transport{
        {QStringLiteral("dtlsState"), dtlsState},
        {QStringLiteral("iceState"), enumNick(GST_TYPE_WEBRTC_ICE_CONNECTION_STATE, iceState)},
    };

    // The selected pair straight from the ICE agent (one bundled stream, component 1).
    GObject *ice = nullptr;
    g_object_get(_shared->webrtc, "ice-agent", &ice, nullptr);
    NiceAgent *agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    NiceCandidate *local = nullptr;
    NiceCandidate *remote = nullptr;
    auto candidateEntry = [](const NiceCandidate *c, const QString &id, const char *type) {
        gchar address[NICE_ADDRESS_STRING_LEN];
        nice_address_to_string(&c->addr, address);
        static const char *types[] = {"host", "srflx", "prflx", "relay"};
        return StatsEntry{id, QString::fromLatin1(type),
            QJsonObject{
                {QStringLiteral("type"), QString::fromLatin1(type)},
                {QStringLiteral("id"), id},
                {QStringLiteral("address"), QString::fromLatin1(address)},
                {QStringLiteral("port"), int(nice_address_get_port(&c->addr))},
                {QStringLiteral("protocol"), c->transport == NICE_CANDIDATE_TRANSPORT_UDP ? QStringLiteral("udp") : QStringLiteral("tcp")},
                {QStringLiteral("candidateType"), QString::fromLatin1(types[std::min<int>(c->type, 3)])},
            }};
    };
    if (agent && nice_agent_get_selected_pair(agent, 1, 1, &local, &remote) && local && remote) {
        const QString pairId = QStringLiteral("candidate-pair-") + _options.id;
        const QString localId = QStringLiteral("local-candidate-") + _options.id;
        const QString remoteId = QStringLiteral("remote-candidate-") + _options.id;
        transport.insert(QStringLiteral("selectedCandidatePairId"), pairId);
        report.append({pairId, QStringLiteral("candidate-pair"),
            QJsonObject{
                {QStringLiteral("type"), QStringLiteral("candidate-pair")},
                {QStringLiteral("id"), pairId},
                {QStringLiteral("transportId"), _options.id},
                {QStringLiteral("localCandidateId"), localId},
                {QStringLiteral("remoteCandidateId"), remoteId},
                {QStringLiteral("state"), QStringLiteral("succeeded")},
                {QStringLiteral("nominated"), true},
                {QStringLiteral("selected"), true},
            }});
        report.append(candidateEntry(local, localId, "local-candidate"));
        report.append(candidateEntry(remote, remoteId, "remote-candidate"));
    }
    if (agent)
        g_object_unref(agent);
    if (ice)
        g_object_unref(ice);
    transport.insert(QStringLiteral("type"), QStringLiteral("transport"));
    transport.insert(QStringLiteral("id"), _options.id);
    report.prepend({_options.id, QStringLiteral("transport"), transport});
    Q_UNUSED(pc);
    return report;
}

namespace {

// Turns a callback-style statistics read into an awaitable one. An abandoned read (its
// transport gone) finishes with an error instead of hanging.
struct StatsPromise
{
    QPromise<StatsReport> promise;
    bool settled = false;
    StatsPromise() { promise.start(); }
    ~StatsPromise()
    {
        if (!settled) {
            promise.setException(std::make_exception_ptr(SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("closed while reading statistics"))));
            promise.finish();
        }
    }
    void settle(StatsReport report)
    {
        settled = true;
        promise.addResult(std::move(report));
        promise.finish();
    }
};

QCoro::Task<StatsReport> awaitStats(QFuture<StatsReport> future)
{
    co_return co_await future;
}

} // namespace

QCoro::Task<StatsReport> Transport::getStats()
{
    if (_closed)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("transport closed"));
    auto pending = std::make_shared<StatsPromise>();
    QFuture<StatsReport> future = pending->promise.future();
    collectStats([pending](StatsReport report) { pending->settle(std::move(report)); });
    pending.reset();
    return awaitStats(future);
}

// ---------------------------------------------------------------- Producer

Producer::Producer(Transport *transport, Transport::SendSlot *slot, QString id, QJsonObject rtpParameters, QJsonObject appData)
    : QObject(transport)
    , _transport(transport)
    , _slot(slot)
    , _id(std::move(id))
    , _rtpParameters(std::move(rtpParameters))
    , _appData(std::move(appData))
{
}

Producer::~Producer() = default;

QString Producer::localId() const
{
    return _slot->localId;
}

bool Producer::paused() const
{
    return _slot->paused;
}

MediaStreamTrack *Producer::track() const
{
    return _slot->track;
}

void Producer::pause()
{
    if (_closed)
        return;
    _slot->paused = true;
    _transport->updateGate(_slot);
}

void Producer::resume()
{
    if (_closed)
        return;
    _slot->paused = false;
    _transport->updateGate(_slot);
}

void Producer::close()
{
    if (_closed)
        return;
    _closed = true;
    if (_transport)
        _transport->closeProducer(_slot);
}

QCoro::Task<StatsReport> Producer::getStats()
{
    if (_closed || !_transport)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("producer closed"));
    QPointer<Producer> self(this);
    const quint32 ssrc = _slot->ssrc;
    StatsReport all = co_await _transport->getStats();
    StatsReport mine;
    for (const auto &entry : all) {
        if ((entry.type == QLatin1String("outbound-rtp") || entry.type == QLatin1String("remote-inbound-rtp"))
            && quint32(entry.values.value(QLatin1String("ssrc")).toDouble()) == ssrc)
            mine.append(entry);
    }
    if (self && self->_slot->track) {
        const auto &feed = self->_slot->track->feed();
        const QString id = QStringLiteral("media-source-") + self->_slot->track->id();
        mine.append({id, QStringLiteral("media-source"),
            QJsonObject{
                {QStringLiteral("type"), QStringLiteral("media-source")},
                {QStringLiteral("id"), id},
                {QStringLiteral("kind"), QStringLiteral("audio")},
                {QStringLiteral("trackIdentifier"), self->_slot->track->id()},
                {QStringLiteral("audioLevel"), feed->audioLevel()},
                {QStringLiteral("totalAudioEnergy"), feed->totalAudioEnergy()},
                {QStringLiteral("totalSamplesDuration"), feed->totalSamplesDuration()},
            }});
    }
    co_return mine;
}

RtpSendParameters RtpSender::getParameters() const
{
    RtpSendParameters p;
    if (_producer->_closed)
        return p;
    p.encodings.append({_producer->_slot->active, _producer->_slot->ssrc, _producer->_slot->bitrate});
    return p;
}

bool RtpSender::setParameters(const RtpSendParameters &parameters)
{
    Transport::SendSlot *slot = _producer->_slot;
    if (_producer->_closed || !_producer->_transport || parameters.encodings.size() != 1)
        return false;
    const RtpEncodingParameters &e = parameters.encodings.first();
    if (e.ssrc != 0 && e.ssrc != slot->ssrc)
        return false;
    slot->active = e.active;
    if (e.maxBitrate > 0 && e.maxBitrate != slot->bitrate) {
        slot->bitrate = e.maxBitrate;
        g_object_set(slot->encoder, "bitrate", e.maxBitrate, nullptr);
    }
    _producer->_transport->updateGate(slot);
    return true;
}

MediaStreamTrack *RtpSender::track() const
{
    return _producer->_slot->track;
}

bool RtpSender::replaceTrack(MediaStreamTrack *track)
{
    if (_producer->_closed || !_producer->_transport)
        return false;
    if (track && track->readyState() == MediaStreamTrack::ReadyState::Ended)
        return false;
    _producer->_transport->attachTrack(_producer->_slot, track);
    return true;
}

// ---------------------------------------------------------------- Consumer

Consumer::Consumer(Transport *transport, Transport::RecvSlot *slot, const ConsumeOptions &options)
    : QObject(transport)
    , _transport(transport)
    , _slot(slot)
    , _id(options.id)
    , _producerId(options.producerId)
    , _rtpParameters(options.rtpParameters)
    , _appData(options.appData)
    , _track(new RemoteTrack(this))
{
}

Consumer::~Consumer() = default;

void Consumer::pause()
{
    if (_closed)
        return;
    _paused = true;
    _track->feed()->setFlowing(false);
}

void Consumer::resume()
{
    if (_closed)
        return;
    _paused = false;
    _track->feed()->setFlowing(true);
}

void Consumer::close()
{
    if (_closed)
        return;
    _closed = true;
    _track->feed()->setFlowing(false);
    static_cast<RemoteTrack *>(_track.data())->markEnded();
    if (_transport)
        _transport->closeConsumer(_slot);
}

QCoro::Task<StatsReport> Consumer::getStats()
{
    if (_closed || !_transport)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("consumer closed"));
    QPointer<Consumer> self(this);
    const quint32 ssrc = _slot->ssrc;
    const std::shared_ptr<detail::AudioFeed> feed = _track->feed();
    const QString trackId = _track->id();
    StatsReport all = co_await _transport->getStats();
    StatsReport mine;
    for (auto entry : all) {
        if (quint32(entry.values.value(QLatin1String("ssrc")).toDouble()) != ssrc)
            continue;
        if (entry.type == QLatin1String("inbound-rtp")) {
            entry.values.insert(QStringLiteral("trackIdentifier"), trackId);
            entry.values.insert(QStringLiteral("audioLevel"), feed->audioLevel());
            entry.values.insert(QStringLiteral("totalAudioEnergy"), feed->totalAudioEnergy());
            entry.values.insert(QStringLiteral("totalSamplesDuration"), feed->totalSamplesDuration());
            mine.append(entry);
        } else if (entry.type == QLatin1String("remote-outbound-rtp")) {
            mine.append(entry);
        }
    }
    co_return mine;
}

} // namespace zelmor::sfu
