// What the channel session does with the SFU client beyond sending and receiving, against the
// panel's real mediasoup SFU: closing producers and consumers (and making new ones on the same
// transports), switching what a sender sends, ended tracks, the consumer's accept callback and
// the renderer's output device and volume.
#include "sfu_media_fixture.h"

#include "recorded_level.h"

#include "sfu/audio_renderer.h"
#include "transport_probe.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <functional>

using namespace zelmor::sfu;
using namespace zelmor::sfu::testing;
using zelmor::testing::recordedDb;

namespace {

// RTP arrivals at the SFU, per producer.
class RtpWatch
{
public:
    explicit RtpWatch(SfuServer &server)
        : _server(server)
    {
        QObject::connect(&server, &SfuServer::rtpArrived, &_guard, [this](const QString &producer, qint64) { ++_count[producer]; });
    }
    bool watch(Producer *p)
    {
        return _server.control({ { QStringLiteral("control"), QStringLiteral("watchRtp") }, { QStringLiteral("producerId"), p->id() } })
            == QJsonValue(true);
    }
    // Packets of `p` in `ms`, after letting those on the way arrive.
    int packetsIn(Producer *p, int ms)
    {
        spin(300);
        _count[p->id()] = 0;
        spin(ms);
        return _count[p->id()];
    }
    bool flowing(Producer *p, int ms = 3000)
    {
        _count[p->id()] = 0;
        return spinUntil([&] { return _count[p->id()] > 5; }, ms);
    }

private:
    SfuServer &_server;
    QObject _guard;
    QMap<QString, int> _count;
};

// The received level of `consumer` over `ms`, in dBFS.
double levelOver(Consumer *consumer, int ms)
{
    const StatsReport before = await(consumer->getStats());
    spin(ms);
    return receivedDb(before, await(consumer->getStats()));
}

TEST_F(SfuMediaTest, ClosedConsumerGoesInactiveAndItsProducerIsHeardAgain)
{
    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), c(server, QStringLiteral("c")), b(server, QStringLiteral("b"));
    Producer *first = talker(a);
    Producer *second = talker(c);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(b.join(QStringLiteral("r")));
    Consumer *other = b.consume(second->id());
    ASSERT_NE(other, nullptr);

    // Stop listening and listen again, three times: each consumer is a new section.
    QStringList closedMids;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Consumer *consumer = b.consume(first->id());
        ASSERT_NE(consumer, nullptr);
        const QString mid = consumer->rtpParameters().value(QLatin1String("mid")).toString();
        EXPECT_FALSE(closedMids.contains(mid));
        // The SFU sends as soon as it made the consumer, often before the remote description
        // names the new SSRC: the stream must still reach this consumer, and only this one.
        ASSERT_TRUE(spinUntil([&] { return !consumer->track()->muted(); }, 5000));
        spin(300);
        EXPECT_NEAR(levelOver(consumer, 800), kToneDb, 3.0);
        EXPECT_NEAR(levelOver(other, 800), kToneDb, 3.0) << "another stream was mixed into this consumer";
        EXPECT_EQ(TransportProbe::directions(b.recvTransport()).value(mid), QStringLiteral("recvonly"));

        bool ended = false;
        QObject::connect(consumer, &Consumer::trackEnded, consumer, [&] { ended = true; });
        server.emitEvent(QStringLiteral("b"), QStringLiteral("ptt-close-consumer"), { { QStringLiteral("producerId"), first->id() } });
        consumer->close();
        EXPECT_EQ(consumer->track()->readyState(), MediaStreamTrack::ReadyState::Ended);
        EXPECT_FALSE(ended) << "closing a consumer is not an ended track";
        ASSERT_TRUE(spinUntil([&] { return TransportProbe::directions(b.recvTransport()).value(mid) == QLatin1String("inactive"); }, 3000))
            << "the closed consumer's section was not renegotiated";
        closedMids << mid;
    }
    // Every closed section stays inactive; the other consumer carried on throughout.
    const auto directions = TransportProbe::directions(b.recvTransport());
    for (const QString &mid : closedMids)
        EXPECT_EQ(directions.value(mid), QStringLiteral("inactive")) << mid.toStdString();
    EXPECT_EQ(directions.value(other->rtpParameters().value(QLatin1String("mid")).toString()), QStringLiteral("recvonly"));
    EXPECT_NEAR(levelOver(other, 800), kToneDb, 3.0);
    EXPECT_EQ(b.recvTransport()->connectionState(), QStringLiteral("connected"));
}

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Listening again and again on one receive transport: each closed consumer's decoder, its
// engine-side stream and their threads go, so the counts stay where the first rounds left them.
TEST_F(SfuMediaTest, ReConsumingLeavesNoThreadsOrElementsBehind)
{
    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), b(server, QStringLiteral("b"));
    Producer *producer = talker(a);
    ASSERT_NE(producer, nullptr);
    ASSERT_TRUE(b.join(QStringLiteral("r")));
    int threadsAfterWarmUp = 0;
    int elementsAfterWarmUp = 0;
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Consumer *consumer = b.consume(producer->id());
        ASSERT_NE(consumer, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !consumer->track()->muted(); }, 5000));
        spin(200);
        EXPECT_NEAR(levelOver(consumer, 400), kToneDb, 3.0);
        TransportProbe::watch(b.recvTransport());
        const QString mid = consumer->rtpParameters().value(QLatin1String("mid")).toString();
        server.emitEvent(QStringLiteral("b"), QStringLiteral("ptt-close-consumer"), { { QStringLiteral("producerId"), producer->id() } });
        consumer->close();
        ASSERT_TRUE(spinUntil(
            [&] {
                return TransportProbe::directions(b.recvTransport()).value(mid, QStringLiteral("inactive")) == QLatin1String("inactive");
            },
            3000));
        spin(300);
        if (round == 1) {
            threadsAfterWarmUp = threadsOfThisProcess();
            elementsAfterWarmUp = TransportProbe::elements(b.recvTransport());
        }
    }
    // Idle pooled threads may stay; a consumer's own (three of them) may not.
    EXPECT_LE(threadsOfThisProcess(), threadsAfterWarmUp + 2);
    EXPECT_EQ(TransportProbe::elements(b.recvTransport()), elementsAfterWarmUp);
    // Taken out is not enough: each closed consumer's decoder and engine-side stream are freed
    // (an element something still holds keeps its buffers and state). The engine's transceiver
    // keeps a reference to its stream's FEC decoder for as long as the transport lives, out of
    // our reach.
    QMap<QString, int> kept;
    EXPECT_TRUE(spinUntil(
        [&] {
            kept = TransportProbe::aliveOutside(b.recvTransport());
            kept.remove(QStringLiteral("rtpulpfecdec"));
            return kept.isEmpty();
        },
        3000))
        << "taken out but alive: " << QStringList(kept.keys()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(b.recvTransport()->connectionState(), QStringLiteral("connected"));
}

// A stream sent as plain RTP through a network simulator, so that its packets arrive late
// and out of order when the test says so.
class JitterySender
{
public:
    JitterySender(int port, quint32 ssrc)
    {
        const QString description
            = QStringLiteral("audiotestsrc is-live=true freq=440 volume=0.3 ! audio/x-raw,rate=48000,channels=2 ! opusenc frame-size=20 "
                             "! rtpopuspay pt=100 ssrc=%1 ! netsim name=net delay-probability=0 delay-distribution=uniform "
                             "! udpsink host=127.0.0.1 port=%2 sync=false async=false")
                  .arg(ssrc)
                  .arg(port);
        _pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
        if (_pipeline)
            gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    }
    ~JitterySender()
    {
        if (!_pipeline)
            return;
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }
    [[nodiscard]] bool running() const { return _pipeline != nullptr; }
    // Every packet delayed by up to `ms`, each on its own.
    void delayUpTo(int ms)
    {
        GstElement *net = gst_bin_get_by_name(GST_BIN(_pipeline), "net");
        g_object_set(net, "min-delay", 0, "max-delay", ms, "delay-probability", 1.0f, nullptr);
        gst_object_unref(net);
    }

private:
    GstElement *_pipeline = nullptr;
};

std::string waitsText(Transport *t)
{
    const QList<guint> waits = TransportProbe::jitterBufferWaits(t);
    return ::testing::PrintToString(std::vector<guint>(waits.begin(), waits.end()));
}

TEST_F(SfuMediaTest, TheJitterBufferWaitsTheLeastOnASteadyPathAndGrowsWithJitter)
{
    constexpr quint32 kSsrc = 22334455;
    const QJsonObject plain = server
                                  .control({ { QStringLiteral("control"), QStringLiteral("plainProducer") },
                                      { QStringLiteral("room"), QStringLiteral("r") }, { QStringLiteral("ssrc"), double(kSsrc) } })
                                  .toObject();
    ASSERT_TRUE(plain.contains(QLatin1String("port"))) << "the server made no plain producer";
    JitterySender sender(plain.value(QLatin1String("port")).toInt(), kSsrc);
    ASSERT_TRUE(sender.running());
    Peer b(server, QStringLiteral("b"));
    ASSERT_TRUE(b.join(QStringLiteral("r")));
    Consumer *consumer = b.consume(plain.value(QLatin1String("producerId")).toString());
    ASSERT_NE(consumer, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !consumer->track()->muted(); }, 5000));

    // Sender reports come every few seconds; each one brings the stream's jitter.
    spin(6000);
    const QList<guint> steady = TransportProbe::jitterBufferWaits(b.recvTransport());
    ASSERT_FALSE(steady.isEmpty());
    for (guint wait : steady)
        EXPECT_LE(wait, 30u) << waitsText(b.recvTransport());

    sender.delayUpTo(60);
    EXPECT_TRUE(spinUntil(
        [&] {
            const QList<guint> waits = TransportProbe::jitterBufferWaits(b.recvTransport());
            return !waits.isEmpty() && std::ranges::all_of(waits, [](guint w) { return w >= 60; });
        },
        20000))
        << "the jitter buffer did not grow: " << waitsText(b.recvTransport());
    EXPECT_GT(levelOver(consumer, 500), kToneDb - 10) << "the delayed stream is still heard";
}

TEST_F(SfuMediaTest, ClosedProducerGoesInactiveAndANewOneSendsOnTheSameTransport)
{
    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), b(server, QStringLiteral("b"));
    RtpWatch rtp(server);
    Producer *old = talker(a);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(rtp.watch(old));
    ASSERT_TRUE(rtp.flowing(old));

    // What the session does when the audio route changed: close, reopen the microphone, produce.
    bool closedTold = false;
    QObject::connect(old, &Producer::transportClosed, old, [&] { closedTold = true; });
    old->close();
    EXPECT_TRUE(old->closed());
    EXPECT_EQ(old->rtpSender(), nullptr);
    EXPECT_EQ(rtp.packetsIn(old, 800), 0) << "a closed producer still sends";
    const QString mid = old->rtpParameters().value(QLatin1String("mid")).toString();
    ASSERT_TRUE(spinUntil([&] { return TransportProbe::directions(a.sendTransport()).value(mid) == QLatin1String("inactive"); }, 3000))
        << "the closed producer's section was not renegotiated";

    std::unique_ptr<MediaStream> reopened(await(openMicrophone()));
    Producer *fresh = a.produce(reopened->audioTracks().first());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->id(), old->id());
    ASSERT_TRUE(rtp.watch(fresh));
    EXPECT_TRUE(rtp.flowing(fresh)) << "the new producer sends nothing";
    EXPECT_EQ(rtp.packetsIn(old, 500), 0);
    EXPECT_FALSE(closedTold) << "a producer closed by the application is not a closed transport";

    ASSERT_TRUE(b.join(QStringLiteral("r")));
    Consumer *consumer = b.consume(fresh->id());
    ASSERT_NE(consumer, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !consumer->track()->muted(); }, 5000));
    spin(300);
    EXPECT_NEAR(levelOver(consumer, 800), kToneDb, 3.0);
}

// Leaving while a producer is still being negotiated: the transport closes under the engine's
// answer, and the steps still queued find no engine to call into (they once reached a freed one).
TEST_F(SfuMediaTest, TransportClosedWhileItsOfferIsUnderWayStaysQuiet)
{
    for (int round = 0; round < 5; ++round) {
        Peer a(server, QStringLiteral("a%1").arg(round));
        ASSERT_TRUE(a.join(QStringLiteral("r")));
        std::unique_ptr<MediaStream> mic(await(openMicrophone()));
        Transport *send = a.sendTransport();
        bool created = false;
        QObject::connect(send, &Transport::producerCreated, send, [&] { created = true; });
        send->produce({ mic->audioTracks().first(), nullptr, {}, {}, {}, QStringLiteral("mic") });
        send->close();
        spin(400);
        EXPECT_FALSE(created) << "a producer on a closed transport";
        EXPECT_EQ(send->connectionState(), QLatin1String("closed"));
    }
}

// The transmit gate as the session drives it: created paused with inactive encodings, switched
// by pause/resume plus the encodings' active flags, or by the sender's track when the encodings
// cannot be set.
TEST_F(SfuMediaTest, TransmitGateByEncodingsOrBySenderTrack)
{
    Peer a(server, QStringLiteral("a"));
    RtpWatch rtp(server);
    ASSERT_TRUE(a.join(QStringLiteral("r")));
    Producer *producer = nullptr;
    QObject::connect(a.sendTransport(), &Transport::producerCreated, a.sendTransport(), [&](Producer *p) {
        producer = p;
        p->pause();
    });
    a.sendTransport()->produce(
        { mic->audioTracks().first(), mic.get(), { RtpEncodingParameters { false } }, {}, {}, QStringLiteral("mic") });
    ASSERT_TRUE(spinUntil([&] { return producer != nullptr; }));
    ASSERT_TRUE(rtp.watch(producer));
    EXPECT_EQ(rtp.packetsIn(producer, 1000), 0) << "a new producer sends before the first press";
    // Between presses the microphone rests: the sound server does not wake us for the closed gate.
    const detail::AudioFeed &feed = *producer->track()->feed();
    const quint64 captured = feed.buffers();
    spin(500);
    EXPECT_EQ(feed.buffers(), captured) << "the microphone captured with every gate closed";

    auto setActive = [&](bool active) {
        RtpSendParameters parameters = producer->rtpSender()->getParameters();
        EXPECT_EQ(parameters.encodings.size(), 1);
        bool changed = false;
        for (auto &e : parameters.encodings) {
            changed = changed || e.active != active;
            e.active = active;
        }
        return changed && producer->rtpSender()->setParameters(parameters);
    };
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        producer->resume();
        EXPECT_TRUE(setActive(true));
        EXPECT_FALSE(setActive(true)) << "a second start finds every encoding active";
        EXPECT_TRUE(rtp.flowing(producer));
        producer->pause();
        EXPECT_TRUE(setActive(false));
        EXPECT_EQ(rtp.packetsIn(producer, 800), 0);
    }

    // The fallback: the sender's track goes and comes back; the producer keeps its track.
    MediaStreamTrack *track = producer->track();
    producer->resume();
    EXPECT_TRUE(setActive(true));
    ASSERT_TRUE(rtp.flowing(producer));
    EXPECT_TRUE(producer->rtpSender()->replaceTrack(nullptr));
    EXPECT_EQ(producer->rtpSender()->track(), nullptr);
    EXPECT_EQ(producer->track(), track);
    EXPECT_EQ(rtp.packetsIn(producer, 800), 0) << "a sender without a track still sends";
    EXPECT_TRUE(producer->rtpSender()->replaceTrack(producer->track()));
    EXPECT_EQ(producer->rtpSender()->track(), track);
    EXPECT_TRUE(rtp.flowing(producer)) << "the sender's track came back but nothing is sent";

    // An ended track cannot be sent.
    std::unique_ptr<MediaStream> other(await(openMicrophone()));
    other->audioTracks().first()->stop();
    EXPECT_FALSE(producer->rtpSender()->replaceTrack(other->audioTracks().first()));
    EXPECT_FALSE(producer->replaceTrack(other->audioTracks().first()));
    EXPECT_EQ(producer->track(), track);
}

TEST_F(SfuMediaTest, EndedTracksAreToldAndAProducerTakesANewMicrophone)
{
    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), b(server, QStringLiteral("b"));
    RtpWatch rtp(server);
    std::unique_ptr<MediaStream> firstMic(await(openMicrophone()));
    ASSERT_TRUE(a.join(QStringLiteral("r")));
    Producer *producer = a.produce(firstMic->audioTracks().first());
    ASSERT_NE(producer, nullptr);
    ASSERT_TRUE(rtp.watch(producer));
    ASSERT_TRUE(rtp.flowing(producer));

    int producerEnded = 0;
    QObject::connect(producer, &Producer::trackEnded, producer, [&] { ++producerEnded; });
    firstMic->audioTracks().first()->stop();
    ASSERT_TRUE(spinUntil([&] { return producerEnded > 0; }, 1000));
    EXPECT_FALSE(producer->closed());
    EXPECT_EQ(rtp.packetsIn(producer, 600), 0);

    ASSERT_TRUE(producer->replaceTrack(mic->audioTracks().first()));
    EXPECT_EQ(producer->track(), mic->audioTracks().first());
    EXPECT_TRUE(rtp.flowing(producer));
    // The old track is no longer watched.
    firstMic.reset();
    spin(100);
    EXPECT_EQ(producerEnded, 1);

    // A consumer's accept callback reaches the application with the consumer; a stopped
    // received track is told, a closed consumer is not.
    ASSERT_TRUE(b.join(QStringLiteral("r")));
    QList<QJsonObject> accepted;
    Consumer *consumer = b.consume(producer->id(), 10000, [&](const QJsonObject &data) { accepted.append(data); });
    ASSERT_NE(consumer, nullptr);
    ASSERT_TRUE(consumer->accept());
    EXPECT_TRUE(accepted.isEmpty()) << "the transport called accept itself";
    consumer->accept()({});
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_TRUE(accepted.first().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !consumer->track()->muted(); }, 5000));

    int consumerEnded = 0;
    QObject::connect(consumer, &Consumer::trackEnded, consumer, [&] { ++consumerEnded; });
    consumer->track()->stop();
    EXPECT_EQ(consumerEnded, 1);
    EXPECT_FALSE(consumer->closed());
    consumer->close();
    EXPECT_EQ(consumerEnded, 1);

    Consumer *plain = b.consume(producer->id());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->accept()) << "no accept callback was given";
}

TEST_F(SfuMediaTest, RendererPlaysOnTheChosenOutputAtItsVolume)
{
    // A second output device of the test audio server, loaded for this test only.
    QProcess load;
    load.start(
        QStringLiteral("pactl"), { QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=zout") });
    ASSERT_TRUE(load.waitForFinished(5000) && load.exitCode() == 0) << "pactl could not add an output device";
    const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    struct Unload
    {
        QString module;
        ~Unload() { QProcess::execute(QStringLiteral("pactl"), { QStringLiteral("unload-module"), module }); }
    } unload { module };

    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), b(server, QStringLiteral("b"));
    Producer *producer = talker(a);
    ASSERT_NE(producer, nullptr);
    ASSERT_TRUE(b.join(QStringLiteral("r")));
    Consumer *consumer = b.consume(producer->id());
    ASSERT_NE(consumer, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !consumer->track()->muted(); }, 5000));

    MediaStream stream(QStringLiteral("remoteAudio_") + producer->id());
    stream.addTrack(consumer->track());
    AudioRenderer renderer;
    renderer.setOutputDevice(QStringLiteral("zout"));
    renderer.setSource(&stream);
    EXPECT_TRUE(renderer.playing());
    // The new device's stream takes a moment to start.
    for (int i = 0; i < 10 && recordedDb(QStringLiteral("zout.monitor"), 300) < -30; ++i)
        spin(200);
    EXPECT_NEAR(recordedDb(QStringLiteral("zout.monitor"), 1000), kToneDb, 4.0) << "the chosen output does not carry the stream";

    // Ducking: the level follows the volume at once; 0 is silent.
    renderer.setVolume(0.5);
    spin(300);
    EXPECT_NEAR(recordedDb(QStringLiteral("zout.monitor"), 800), kToneDb - 6.0, 4.0);
    renderer.setVolume(0);
    spin(300);
    EXPECT_LT(recordedDb(QStringLiteral("zout.monitor"), 800), -60.0);

    // Moved back to the default output: the chosen one goes quiet.
    renderer.setVolume(1);
    renderer.setOutputDevice(QString());
    EXPECT_EQ(renderer.source(), &stream);
    spin(500);
    EXPECT_LT(recordedDb(QStringLiteral("zout.monitor"), 800), -60.0);
    renderer.setSource(nullptr);
}

} // namespace
