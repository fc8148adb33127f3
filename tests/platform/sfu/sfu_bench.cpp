// Measurements of the media path against the panel's SFU (label bench: printed, not judged).
#include "sfu_harness.h"

#include "sfu/audio_renderer.h"
#include "sfu/gst_support.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "transport_probe.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace zelmor::sfu;
using namespace zelmor::sfu::testing;

namespace {

int threads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// Bytes the allocator hands out now, over all its arenas: what is held, apart from what freed
// blocks leave resident.
double heapInUseMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024 * 1024);
}

// Records an output device's monitor and notes when its level first passes 0.2 after `arm`.
class OutputEar
{
public:
    explicit OutputEar(const char *monitor)
    {
        const QString description = QStringLiteral("pulsesrc device=%1 latency-time=5000 buffer-time=20000 ! audioconvert ! "
                                                   "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=out sync=false")
                                        .arg(QLatin1String(monitor));
        _pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(_pipeline), "out");
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink *appsink, gpointer data) {
            auto *ear = static_cast<OutputEar *>(data);
            if (GstSample *sample = gst_app_sink_pull_sample(appsink)) {
                GstMapInfo map;
                GstBuffer *buffer = gst_sample_get_buffer(sample);
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    const auto *samples = reinterpret_cast<const qint16 *>(map.data);
                    int peak = 0;
                    for (gsize i = 0; i < map.size / 2; ++i)
                        peak = std::max(peak, std::abs(int(samples[i])));
                    gst_buffer_unmap(buffer, &map);
                    if (ear->_armed && peak > 0.2 * 32767 && ear->_heard == 0)
                        ear->_heard = monotonicNs();
                }
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    }
    ~OutputEar()
    {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }
    void arm()
    {
        _heard = 0;
        _armed = true;
    }
    [[nodiscard]] qint64 heard() const { return _heard; }

private:
    GstElement *_pipeline = nullptr;
    std::atomic<bool> _armed { false };
    std::atomic<qint64> _heard { 0 };
};

MediaStream *openMic()
{
    MediaStream *stream = nullptr;
    auto run = [&]() -> QCoro::Task<> { stream = co_await openMicrophone(); };
    auto running = run();
    spinUntil([&] { return stream != nullptr; }, 10000);
    return stream;
}

void report(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return;
    std::printf("BENCH %s: n=%zu min %.1f median %.1f max %.1f ms\n", what, v.size(), v.front(), v[v.size() / 2], v.back());
}

double cpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// Context switches of every thread of this process: each is a wake-up.
long contextSwitches()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_nvcsw + ru.ru_nivcsw;
}

// Runs an idle event loop for `ms`, as the program between presses.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(SfuBench, MediaPath)
{
    OwnSoundDevice sound;
    ASSERT_TRUE(sound.ready());
    SfuServer server;
    ASSERT_TRUE(server.ready());
    std::unique_ptr<MediaStream> mic(openMic());
    ASSERT_TRUE(mic);
    spin(1000); // the DTLS key is made in the background when the first device appears

    // Transport parameters (the "joined-room" answer) to DTLS connected, send and receive.
    std::vector<double> send, recv;
    Peer source(server, QStringLiteral("source"));
    ASSERT_TRUE(source.join(QStringLiteral("bench")));
    Producer *producer = source.produce(mic->audioTracks().first());
    ASSERT_NE(producer, nullptr);
    for (int i = 0; i < 5; ++i) {
        Peer p(server, QStringLiteral("p%1").arg(i));
        qint64 joined = 0;
        QObject::connect(&server, &SfuServer::serverEvent, &p, [&](const QString &peer, const QString &event, const QJsonObject &) {
            if (peer == p.name() && event == QLatin1String("joined-room"))
                joined = monotonicNs();
        });
        ASSERT_TRUE(p.join(QStringLiteral("bench")));
        p.produce(mic->audioTracks().first());
        p.consume(producer->id());
        spinUntil([&] { return p.sendTransport()->connectionState() == QLatin1String("connected"); });
        send.push_back((monotonicNs() - joined) / 1e6);
        spinUntil([&] { return p.recvTransport()->connectionState() == QLatin1String("connected"); });
        recv.push_back((monotonicNs() - joined) / 1e6);
    }
    report("transport parameters -> send connected (with produce)", send);
    report("transport parameters -> receive connected (with consume)", recv);

    // Producer resume to the first RTP packet at the SFU.
    server.control({ { QStringLiteral("control"), QStringLiteral("watchRtp") }, { QStringLiteral("producerId"), producer->id() } });
    QList<qint64> arrivals;
    QObject receiver; // the connection ends with this scope, before the fixture's server
    QObject::connect(&server, &SfuServer::rtpArrived, &receiver, [&](const QString &, qint64 ns) { arrivals.append(ns); });
    std::vector<double> resume;
    for (int i = 0; i < 20; ++i) {
        producer->pause();
        spin(300);
        arrivals.clear();
        const qint64 at = monotonicNs();
        producer->resume();
        if (spinUntil([&] { return !arrivals.isEmpty(); }, 2000))
            resume.push_back((arrivals.first() - at) / 1e6);
    }
    report("producer resume -> first RTP at the SFU", resume);

    // Mouth to ear: a tone starts into the sink the microphone records; the time until the
    // consumer's decoded audio carries it (capture, encode, SFU, jitter buffer, decode; not
    // the playback device).
    Peer ear(server, QStringLiteral("ear"));
    ASSERT_TRUE(ear.join(QStringLiteral("bench")));
    Consumer *consumer = ear.consume(producer->id());
    ASSERT_NE(consumer, nullptr);
    spin(1000);
    std::vector<double> mouthToEar;
    for (int i = 0; i < 5; ++i) {
        spin(800); // silence
        const qint64 at = monotonicNs();
        auto tone = std::make_unique<Tone>(0.5);
        if (spinUntil([&] { return consumer->track()->feed()->audioLevel() > 0.2; }, 3000))
            mouthToEar.push_back((monotonicNs() - at) / 1e6);
        tone.reset();
        spinUntil([&] { return consumer->track()->feed()->audioLevel() < 0.01; }, 3000);
    }
    report("mouth to ear (tone in, detected in the consumer's decoded audio)", mouthToEar);

    // The playback side: from the consumer's decoded audio carrying the tone to the tone on the
    // renderer's output (its own device, so that the microphone does not hear it), read on that
    // device's monitor (whose own capture delay is in the figure too).
    {
        QProcess load;
        load.start(QStringLiteral("pactl"),
            { QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=zbench") });
        ASSERT_TRUE(load.waitForFinished(5000) && load.exitCode() == 0) << "pactl could not add an output device";
        const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        MediaStream stream(QStringLiteral("remote"));
        stream.addTrack(consumer->track());
        AudioRenderer renderer;
        renderer.setOutputDevice(QStringLiteral("zbench"));
        renderer.setSource(&stream);
        OutputEar output("zbench.monitor");
        spin(1000);
        std::vector<double> decodedToOutput;
        for (int i = 0; i < 10; ++i) {
            spin(800); // silence
            output.arm();
            auto tone = std::make_unique<Tone>(0.5);
            qint64 decoded = 0;
            if (spinUntil([&] { return consumer->track()->feed()->audioLevel() > 0.2; }, 3000))
                decoded = monotonicNs();
            if (decoded && spinUntil([&] { return output.heard() != 0; }, 3000))
                decodedToOutput.push_back((output.heard() - decoded) / 1e6);
            tone.reset();
            spinUntil([&] { return consumer->track()->feed()->audioLevel() < 0.01; }, 3000);
        }
        report("consumer's decoded audio -> renderer's output (read on its monitor)", decodedToOutput);
        renderer.setSource(nullptr);
        QProcess::execute(QStringLiteral("pactl"), { QStringLiteral("unload-module"), module });
    }

    // CPU of this process while one stream goes out and one comes in, decoded.
    {
        Tone tone(0.3);
        const double cpu0 = cpuSeconds();
        const qint64 t0 = monotonicNs();
        // An idle event loop, not the polling spin, so that only the media work counts.
        idle(10000);
        const double wall = (monotonicNs() - t0) / 1e9;
        std::printf(
            "BENCH CPU of the whole client process (microphone, 1 producer, 1 consumer decoded, a test tone): %.1f %% of one core\n",
            100 * (cpuSeconds() - cpu0) / wall);
    }
}

// The transmit gate as a press switches it: from a paused producer with its encoding inactive,
// `resume` and the encoding set active, to the first RTP packet at the SFU; 50 presses.
TEST(SfuBench, PressToFirstPacketAtTheSfu)
{
    OwnSoundDevice sound;
    ASSERT_TRUE(sound.ready());
    SfuServer server;
    ASSERT_TRUE(server.ready());
    std::unique_ptr<MediaStream> mic(openMic());
    ASSERT_TRUE(mic);
    Peer talker(server, QStringLiteral("talker"));
    ASSERT_TRUE(talker.join(QStringLiteral("bench")));
    Producer *producer = talker.produce(mic->audioTracks().first());
    ASSERT_NE(producer, nullptr);
    ASSERT_TRUE(spinUntil([&] { return talker.sendTransport()->connectionState() == QLatin1String("connected"); }));
    auto setActive = [&](bool active) {
        RtpSendParameters parameters = producer->rtpSender()->getParameters();
        for (auto &e : parameters.encodings)
            e.active = active;
        return producer->rtpSender()->setParameters(parameters);
    };
    ASSERT_EQ(
        server.control({ { QStringLiteral("control"), QStringLiteral("watchRtp") }, { QStringLiteral("producerId"), producer->id() } }),
        QJsonValue(true));
    QList<qint64> arrivals;
    QObject receiver; // the connection ends with this scope, before the fixture's server
    QObject::connect(&server, &SfuServer::rtpArrived, &receiver, [&](const QString &, qint64 ns) { arrivals.append(ns); });

    // Joined and idle: the producer paused, its encoding inactive.
    {
        producer->pause();
        setActive(false);
        idle(1000);
        const double cpu0 = cpuSeconds();
        const long switches0 = contextSwitches();
        const qint64 t0 = monotonicNs();
        idle(10000);
        const double wall = (monotonicNs() - t0) / 1e9;
        std::printf("BENCH joined and idle (microphone open, producer paused): %.2f %% of one core, %.0f wake-ups a second\n",
            100 * (cpuSeconds() - cpu0) / wall, double(contextSwitches() - switches0) / wall);
    }

    std::vector<double> press;
    int missed = 0;
    for (int i = 0; i < 50; ++i) {
        producer->pause();
        setActive(false);
        spin(300); // released, and what was on the way has arrived
        arrivals.clear();
        const qint64 at = monotonicNs();
        producer->resume();
        setActive(true);
        if (spinUntil([&] { return !arrivals.isEmpty(); }, 2000))
            press.push_back((arrivals.first() - at) / 1e6);
        else
            ++missed;
    }
    report("press (resume + encoding active) -> first RTP at the SFU", press);
    std::printf("BENCH presses without a packet within 2 s: %d\n", missed);
}

// What a closed consumer and a left channel leave behind: threads, live engine elements and
// resident memory after 100 re-consumes on one receive transport and after 100 joins and leaves.
TEST(SfuBench, NothingLeftBehindByReConsumesOrJoinsAndLeaves)
{
    OwnSoundDevice sound;
    ASSERT_TRUE(sound.ready());
    SfuServer server;
    ASSERT_TRUE(server.ready());
    std::unique_ptr<MediaStream> mic(openMic());
    ASSERT_TRUE(mic);
    Tone tone(0.3);
    Peer talker(server, QStringLiteral("talker"));
    ASSERT_TRUE(talker.join(QStringLiteral("bench")));
    Producer *producer = talker.produce(mic->audioTracks().first());
    ASSERT_NE(producer, nullptr);

    {
        Peer ear(server, QStringLiteral("ear"));
        ASSERT_TRUE(ear.join(QStringLiteral("bench")));
        int heard = 0;
        for (int round = 1; round <= 100; ++round) {
            Consumer *consumer = ear.consume(producer->id());
            ASSERT_NE(consumer, nullptr);
            heard += spinUntil([&] { return !consumer->track()->muted(); }, 3000) ? 1 : 0;
            TransportProbe::watch(ear.recvTransport());
            server.emitEvent(
                QStringLiteral("ear"), QStringLiteral("ptt-close-consumer"), { { QStringLiteral("producerId"), producer->id() } });
            consumer->close();
            spin(100);
            if (round == 1 || round % 25 == 0) {
                spin(500);
                std::printf("BENCH after %d re-consumes: %d threads, %d elements in the receive transport, %.1f MB resident, %.1f MB "
                            "allocated\n",
                    round, threads(), TransportProbe::elements(ear.recvTransport()), residentMb(), heapInUseMb());
            }
        }
        std::printf("BENCH re-consumes heard: %d of 100\n", heard);
        const QMap<QString, int> kept = TransportProbe::aliveOutside(ear.recvTransport());
        for (auto it = kept.begin(); it != kept.end(); ++it)
            std::printf("BENCH taken out of the receive transport but alive: %d %s\n", it.value(), qPrintable(it.key()));
    }

    for (int round = 1; round <= 100; ++round) {
        {
            const QString name = QStringLiteral("j%1").arg(round);
            Peer listener(server, name);
            ASSERT_TRUE(listener.join(QStringLiteral("bench")));
            Consumer *consumer = listener.consume(producer->id());
            ASSERT_NE(consumer, nullptr);
            spinUntil([&] { return !consumer->track()->muted(); }, 3000);
            TransportProbe::watch(listener.sendTransport());
            TransportProbe::watch(listener.recvTransport());
            server.emitEvent(name, QStringLiteral("ptt-leave-channel"), {});
        }
        spin(100);
        if (round == 1 || round % 25 == 0) {
            spin(1000); // transports stop in the background
            std::printf("BENCH after %d joins and leaves: %d threads, %d of their elements not freed, %.1f MB resident, %.1f MB "
                        "allocated\n",
                round, threads(), TransportProbe::alive(), residentMb(), heapInUseMb());
        }
    }
}

} // namespace
