#include "sfu/transport.h"

#include "sfu/transport_internal.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QSignalBlocker>
#include <QUrl>

#include <nice/agent.h>

Q_LOGGING_CATEGORY(lcTransport, "zelmor.sfu.transport")

namespace zelmor::sfu {

using detail::StructurePtr;

namespace {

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

bool isLoopback(const QString &address)
{
    return QHostAddress(address).isLoopback();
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

} // namespace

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
    // The jitter buffer waits 200 ms by default; it starts at the least a short path needs and
    // grows with the jitter measured on the received streams.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", detail::kMinJitterBufferMs, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    if (_direction == Direction::Send) {
        // The microphone paces the send side; waiting on this pipeline's own clock as well
        // (another pipeline stamped the samples) starved the encoder when a track fed two.
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), nullptr);
    }
    _shared->pipeline = pipeline;
    _shared->webrtc = webrtc;
    _shared->runner = std::make_unique<detail::PipelineRunner>(pipeline);
    // Nobody reads this pipeline's bus otherwise: every message the engine's elements post would
    // stay queued, holding the element that posted it, so that a closed consumer's decoder and
    // jitter buffer were never freed while the transport lived.
    detail::onPipelineError(pipeline, this, [id = _options.id] { qCWarning(lcTransport) << "engine error on transport" << id; });
    setUpIce();

    detail::connectSignal(webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), QPointer<Transport>(this));
    if (_direction == Direction::Recv)
        watchReceivedStreams();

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

void Transport::audioArrived(const QString &mid, quint32 ssrc)
{
    for (const auto &slot : _recvSlots) {
        const bool mine = ssrc ? slot->ssrc == ssrc : slot->mid == mid;
        if (mine && slot->consumer && slot->consumer->_track)
            static_cast<detail::RemoteTrack *>(slot->consumer->_track.data())->setMuted(false);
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
        if (GstWebRTCDTLSTransport *dtls = detail::dtlsTransportOf(_shared->webrtc)) {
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
                static_cast<detail::RemoteTrack *>(c->_track.data())->markEnded();
            Q_EMIT c->transportClosed();
        }
    }
    _afterConnect.clear();
    {
        const std::lock_guard life(_shared->lifeMutex);
        _shared->closing = true;
    }
    // Stopping webrtcbin joins its threads; the runner does it in the background. A negotiation
    // step still on its way finds no engine to call into.
    _shared->runner.reset();
    _shared->webrtc = nullptr;
    if (wasOpen)
        setConnectionState(QStringLiteral("closed"));
}

} // namespace zelmor::sfu
