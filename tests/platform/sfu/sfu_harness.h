#pragma once

// A client of the panel's SFU test server (testing/panel/sfu/test-server.mjs) for the media
// tests: the server runs as a child process speaking JSON lines, and each `Peer` plays one
// client the way the channel session will: join, build the device and both transports from
// "joined-room", carry "connect" and "produce" to the server, consume producers.
#include "sfu/device.h"
#include "sfu/transport.h"

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcess>

#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

struct _GstElement;

namespace zelmor::sfu::testing {

// Runs the Qt event loop until `done` or `ms` passed.
bool spinUntil(const std::function<bool()> &done, int ms = 10000);
// Runs the event loop for `ms`.
void spin(int ms);
// CLOCK_MONOTONIC in nanoseconds (the test server's clock too).
qint64 monotonicNs();

// Runs the event loop until `task` finishes; its result, or its exception rethrown.
template <typename T> T await(QCoro::Task<T> task, int ms = 10000)
{
    std::optional<T> result;
    std::exception_ptr error;
    auto run = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    auto running = run();
    spinUntil([&] { return result.has_value() || error; }, ms);
    if (error)
        std::rethrow_exception(error);
    if (!result)
        throw std::runtime_error("timed out");
    return std::move(*result);
}

inline const StatsEntry *find(const StatsReport &report, const QString &type)
{
    for (const auto &e : report)
        if (e.type == type)
            return &e;
    return nullptr;
}

inline double number(const StatsEntry *e, const char *key)
{
    return e ? e->values.value(QLatin1String(key)).toDouble(-1) : -1;
}

// RMS in dBFS of what a consumer received between two reads of its statistics.
inline double receivedDb(const StatsReport &before, const StatsReport &after)
{
    const double energy = number(find(after, QStringLiteral("inbound-rtp")), "totalAudioEnergy")
        - number(find(before, QStringLiteral("inbound-rtp")), "totalAudioEnergy");
    const double seconds = number(find(after, QStringLiteral("inbound-rtp")), "totalSamplesDuration")
        - number(find(before, QStringLiteral("inbound-rtp")), "totalSamplesDuration");
    return seconds > 0 && energy > 0 ? 10 * std::log10(energy / seconds) : -200;
}

class SfuServer : public QObject
{
    Q_OBJECT
public:
    SfuServer();
    ~SfuServer() override;
    [[nodiscard]] bool ready() const { return _ready; }

    // A socket event of `peer`; `ack` gets the acknowledgement.
    void emitEvent(const QString &peer, const QString &event, const QJsonObject &data, std::function<void(QJsonObject)> ack = {});
    // A test control; waits for its answer.
    QJsonValue control(const QJsonObject &request);

    Q_SIGNAL void serverEvent(const QString &peer, const QString &event, const QJsonObject &data);
    // Every RTP packet of a watched producer, with the server's arrival time.
    Q_SIGNAL void rtpArrived(const QString &producerId, qint64 ns);

private:
    void readLines();
    QProcess _process;
    bool _ready = false;
    int _nextId = 1;
    std::map<int, std::function<void(QJsonValue)>> _pending;
};

class Peer : public QObject
{
    Q_OBJECT
public:
    Peer(SfuServer &server, QString name);
    ~Peer() override;

    // Joins `room` and waits for both transports to exist (not yet connected).
    bool join(const QString &room);

    Device *device() const { return _device.get(); }
    Transport *sendTransport() const { return _send; }
    Transport *recvTransport() const { return _recv; }
    const QJsonObject &joinedRoom() const { return _joined; }

    // Produces `track` and waits for the producer.
    Producer *produce(MediaStreamTrack *track, int timeoutMs = 10000);
    // Asks for a consumer of `producerId` and waits for it.
    Consumer *consume(const QString &producerId, int timeoutMs = 10000, ConsumerAccept accept = {});

    QString name() const { return _name; }
    // Producers other peers announced ("ptt-new-producer").
    QStringList announcedProducers() const { return _announced; }

private:
    SfuServer &_server;
    QString _name;
    QString _room;
    QJsonObject _joined;
    std::unique_ptr<Device> _device;
    QPointer<Transport> _send;
    QPointer<Transport> _recv;
    QStringList _announced;
    QList<QPointer<Producer>> _producers;
    QList<QPointer<Consumer>> _consumers;
};

// A null sink of this test's own whose monitor is the microphone while it lives. The sound
// server is shared by the whole test run: what a test beside this one plays on its default sink
// (a video, a bot heard by a client) would otherwise be recorded here and sent with the tone.
class OwnSoundDevice
{
public:
    OwnSoundDevice();
    ~OwnSoundDevice();
    OwnSoundDevice(const OwnSoundDevice &) = delete;
    OwnSoundDevice &operator=(const OwnSoundDevice &) = delete;
    [[nodiscard]] bool ready() const { return !_module.isEmpty(); }
    // The sink tones play into: the living device's, else the shared "zsink".
    static QString sink();

private:
    QString _module;
    QString _name;
    std::optional<QByteArray> _sourceBefore;
};

// A tone into the sink the test microphone records (`OwnSoundDevice::sink()`).
class Tone
{
public:
    explicit Tone(double volume = 0.3, int frequency = 440);
    ~Tone();

private:
    ::_GstElement *_pipeline = nullptr;
};

} // namespace zelmor::sfu::testing
