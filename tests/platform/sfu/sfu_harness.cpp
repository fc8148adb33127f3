#include "sfu_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <gst/gst.h>

#include <QProcess>

#include <ctime>
#include <unistd.h>

namespace zelmor::sfu::testing {

bool spinUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spin(int ms)
{
    spinUntil([] { return false; }, ms);
}

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

SfuServer::SfuServer()
{
    connect(&_process, &QProcess::readyReadStandardOutput, this, &SfuServer::readLines);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QStringLiteral("node"), { QStringLiteral(ZELMOR_SFU_TEST_SERVER) });
    spinUntil([this] { return _ready || _process.state() == QProcess::NotRunning; }, 15000);
}

SfuServer::~SfuServer()
{
    _process.closeWriteChannel();
    if (!_process.waitForFinished(3000))
        _process.kill();
}

void SfuServer::readLines()
{
    while (_process.canReadLine()) {
        const QJsonObject m = QJsonDocument::fromJson(_process.readLine()).object();
        if (m.value(QLatin1String("ready")).toBool()) {
            _ready = true;
        } else if (m.contains(QLatin1String("rtp"))) {
            Q_EMIT rtpArrived(m.value(QLatin1String("rtp")).toString(), m.value(QLatin1String("ns")).toString().toLongLong());
        } else if (m.contains(QLatin1String("event"))) {
            Q_EMIT serverEvent(m.value(QLatin1String("peer")).toString(), m.value(QLatin1String("event")).toString(),
                m.value(QLatin1String("data")).toObject());
        } else if (m.contains(QLatin1String("ack")) || m.contains(QLatin1String("id"))) {
            const int id = m.contains(QLatin1String("ack")) ? m.value(QLatin1String("ack")).toInt() : m.value(QLatin1String("id")).toInt();
            auto it = _pending.find(id);
            if (it != _pending.end()) {
                auto fn = std::move(it->second);
                _pending.erase(it);
                if (fn)
                    fn(m.value(QLatin1String("data")));
            }
        }
    }
}

void SfuServer::emitEvent(const QString &peer, const QString &event, const QJsonObject &data, std::function<void(QJsonObject)> ack)
{
    const int id = _nextId++;
    if (ack)
        _pending[id] = [ack = std::move(ack)](const QJsonValue &v) { ack(v.toObject()); };
    QJsonObject m { { QStringLiteral("peer"), peer }, { QStringLiteral("event"), event }, { QStringLiteral("data"), data } };
    if (_pending.count(id))
        m.insert(QStringLiteral("ack"), id);
    _process.write(QJsonDocument(m).toJson(QJsonDocument::Compact) + '\n');
}

QJsonValue SfuServer::control(const QJsonObject &request)
{
    const int id = _nextId++;
    bool done = false;
    QJsonValue answer;
    _pending[id] = [&](const QJsonValue &v) {
        answer = v;
        done = true;
    };
    QJsonObject m = request;
    m.insert(QStringLiteral("id"), id);
    _process.write(QJsonDocument(m).toJson(QJsonDocument::Compact) + '\n');
    spinUntil([&] { return done; }, 10000);
    _pending.erase(id);
    return answer;
}

Peer::Peer(SfuServer &server, QString name)
    : _server(server)
    , _name(std::move(name))
{
    connect(&_server, &SfuServer::serverEvent, this, [this](const QString &peer, const QString &event, const QJsonObject &data) {
        if (peer != _name)
            return;
        if (event == QLatin1String("joined-room")) {
            _joined = data;
            _device = std::make_unique<Device>();
            _device->load(data.value(QLatin1String("routerRtpCapabilities")).toObject());
            _send = _device->createSendTransport(
                TransportOptions::fromJson(data.value(QLatin1String("sendTransportOptions")).toObject()), this);
            _recv = _device->createRecvTransport(
                TransportOptions::fromJson(data.value(QLatin1String("recvTransportOptions")).toObject()), this);
            for (Transport *t : { _send.data(), _recv.data() }) {
                connect(t, &Transport::connectRequested, this, [this, t](const QJsonObject &dtls, const Reply &reply) {
                    _server.emitEvent(_name, QStringLiteral("ptt-connect-transport"),
                        { { QStringLiteral("transportId"), t->id() }, { QStringLiteral("dtlsParameters"), dtls },
                            { QStringLiteral("room"), _room } },
                        [reply](const QJsonObject &ack) {
                            if (ack.contains(QLatin1String("error")))
                                reply.reject(ack.value(QLatin1String("error")).toString());
                            else
                                reply.resolve();
                        });
                });
            }
            connect(_send, &Transport::produceRequested, this,
                [this](const QString &kind, const QJsonObject &rtp, const QJsonObject &appData, const Reply &reply) {
                    _server.emitEvent(_name, QStringLiteral("ptt-create-producer"),
                        { { QStringLiteral("transportId"), _send->id() }, { QStringLiteral("kind"), kind },
                            { QStringLiteral("rtpParameters"), rtp }, { QStringLiteral("room"), _room },
                            { QStringLiteral("is_share"), false }, { QStringLiteral("appData"), appData } },
                        [reply](const QJsonObject &ack) {
                            if (ack.contains(QLatin1String("id")))
                                reply.resolve(ack);
                            else
                                reply.reject(ack.value(QLatin1String("message")).toString());
                        });
                });
        } else if (event == QLatin1String("ptt-new-producer")) {
            _announced.append(data.value(QLatin1String("producerId")).toString());
        }
    });
}

Peer::~Peer() = default;

bool Peer::join(const QString &room)
{
    _room = room;
    _server.emitEvent(_name, QStringLiteral("ptt-join-request"), { { QStringLiteral("room"), room }, { QStringLiteral("name"), _name } });
    return spinUntil([this] { return _send && _recv; });
}

Producer *Peer::produce(MediaStreamTrack *track, int timeoutMs)
{
    Producer *created = nullptr;
    QString failure;
    auto a = connect(_send, &Transport::producerCreated, this, [&](Producer *p) { created = p; });
    auto b = connect(_send, &Transport::produceFailed, this, [&](const QString &e) { failure = e; });
    _send->produce({ track, nullptr, {}, {}, {}, QStringLiteral("mic") });
    spinUntil([&] { return created || !failure.isEmpty(); }, timeoutMs);
    if (!failure.isEmpty())
        qWarning("produce failed: %s", qPrintable(failure));
    disconnect(a);
    disconnect(b);
    if (created)
        _producers.append(created);
    return created;
}

Consumer *Peer::consume(const QString &producerId, int timeoutMs, ConsumerAccept accept)
{
    Consumer *created = nullptr;
    bool failed = false;
    auto a = connect(_recv, &Transport::consumerCreated, this, [&](Consumer *c) {
        if (c->producerId() == producerId)
            created = c;
    });
    auto b = connect(_recv, &Transport::consumeFailed, this, [&](const QString &, const QString &) { failed = true; });
    _server.emitEvent(_name, QStringLiteral("ptt-create-consumer"),
        { { QStringLiteral("producerId"), producerId }, { QStringLiteral("transportId"), _recv->id() },
            { QStringLiteral("rtpCapabilities"), _device->rtpCapabilities() }, { QStringLiteral("room"), _room } },
        [this, &failed, accept = std::move(accept)](const QJsonObject &ack) {
            if (!ack.contains(QLatin1String("rtpParameters"))) {
                failed = true;
                return;
            }
            _recv->consume({ ack.value(QLatin1String("id")).toString(), ack.value(QLatin1String("producerId")).toString(),
                ack.value(QLatin1String("kind")).toString(), ack.value(QLatin1String("rtpParameters")).toObject(), {}, accept });
        });
    spinUntil([&] { return created || failed; }, timeoutMs);
    disconnect(a);
    disconnect(b);
    if (created)
        _consumers.append(created);
    return created;
}

namespace {
OwnSoundDevice *currentDevice = nullptr;

QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

OwnSoundDevice::OwnSoundDevice()
    : _name(QStringLiteral("zown%1").arg(getpid()))
{
    _module = pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + _name });
    if (_module.isEmpty())
        return;
    if (qEnvironmentVariableIsSet("PULSE_SOURCE"))
        _sourceBefore = qgetenv("PULSE_SOURCE");
    // Read by the sound server's client library when a recording names no device.
    qputenv("PULSE_SOURCE", (_name + QStringLiteral(".monitor")).toUtf8());
    currentDevice = this;
}

OwnSoundDevice::~OwnSoundDevice()
{
    if (_module.isEmpty())
        return;
    currentDevice = nullptr;
    if (_sourceBefore)
        qputenv("PULSE_SOURCE", *_sourceBefore);
    else
        qunsetenv("PULSE_SOURCE");
    pactl({ QStringLiteral("unload-module"), _module });
}

QString OwnSoundDevice::sink()
{
    return currentDevice ? currentDevice->_name : QStringLiteral("zsink");
}

Tone::Tone(double volume, int frequency)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    const QByteArray description
        = QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=%2 ! audioconvert ! pulsesink device=%3 sync=true")
              .arg(frequency)
              .arg(volume)
              .arg(OwnSoundDevice::sink())
              .toUtf8();
    _pipeline = gst_parse_launch(description.constData(), nullptr);
    if (_pipeline)
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

Tone::~Tone()
{
    if (_pipeline) {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }
}

} // namespace zelmor::sfu::testing
