// Audio through the panel's real mediasoup SFU: a tone played into the test null sink is what
// the microphone hears; one client produces it, others consume it.
#include "sfu_media_fixture.h"

#include "sfu/audio_renderer.h"
#include "sfu/media_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace zelmor::sfu;
using namespace zelmor::sfu::testing;

namespace {

TEST_F(SfuMediaTest, SecondClientReceivesDecodedAudioAtTheLevelSent)
{
    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), b(server, QStringLiteral("b"));
    Producer *producer = talker(a);
    ASSERT_NE(producer, nullptr);
    ASSERT_TRUE(b.join(QStringLiteral("r")));
    const QJsonArray existing = b.joinedRoom().value(QLatin1String("existingProducers")).toArray();
    ASSERT_EQ(existing.size(), 1);
    EXPECT_EQ(existing.first().toObject().value(QLatin1String("producer")).toString(), producer->id());

    Consumer *consumer = b.consume(producer->id());
    ASSERT_NE(consumer, nullptr);
    EXPECT_EQ(consumer->producerId(), producer->id());
    ASSERT_TRUE(spinUntil([&] { return !consumer->track()->muted(); }, 5000)) << "no audio reached the consumer's track";
    EXPECT_EQ(b.recvTransport()->connectionState(), QStringLiteral("connected"));

    spin(500); // past the decoder's start
    const StatsReport before = await(consumer->getStats());
    spin(1500);
    const StatsReport after = await(consumer->getStats());
    EXPECT_NEAR(receivedDb(before, after), kToneDb, 3.0);
    EXPECT_GT(number(find(after, QStringLiteral("inbound-rtp")), "packetsReceived"),
        number(find(before, QStringLiteral("inbound-rtp")), "packetsReceived") + 50);
}

TEST_F(SfuMediaTest, APausedProducerSendsNothingAndFlowsAgainOnResume)
{
    Peer a(server, QStringLiteral("a"));
    Producer *producer = talker(a);
    ASSERT_NE(producer, nullptr);
    ASSERT_EQ(
        server.control({ { QStringLiteral("control"), QStringLiteral("watchRtp") }, { QStringLiteral("producerId"), producer->id() } }),
        QJsonValue(true));
    QList<qint64> arrivals;
    QObject receiver; // the connection ends with this scope, before the fixture's server
    QObject::connect(&server, &SfuServer::rtpArrived, &receiver, [&](const QString &, qint64 ns) { arrivals.append(ns); });
    ASSERT_TRUE(spinUntil([&] { return arrivals.size() > 10; }, 5000)) << "no RTP at the SFU while sending";

    producer->pause();
    EXPECT_TRUE(producer->paused());
    spin(300); // packets already on the way
    arrivals.clear();
    spin(1500);
    EXPECT_EQ(arrivals.size(), 0) << "RTP reached the SFU while paused";

    // Inactive encodings stop it too, whatever the pause says.
    producer->resume();
    RtpSendParameters parameters = producer->rtpSender()->getParameters();
    ASSERT_EQ(parameters.encodings.size(), 1);
    parameters.encodings[0].active = false;
    ASSERT_TRUE(producer->rtpSender()->setParameters(parameters));
    spin(300);
    arrivals.clear();
    spin(1000);
    EXPECT_EQ(arrivals.size(), 0) << "RTP reached the SFU with the encoding inactive";

    parameters.encodings[0].active = true;
    ASSERT_TRUE(producer->rtpSender()->setParameters(parameters));

    // Resume to the first packet at the SFU, over five resumes: each must flow again; the median is
    // a figure to report (goal under 100 ms), not a check, since a loaded machine moves it.
    std::vector<double> delays;
    for (int i = 0; i < 5; ++i) {
        producer->pause();
        spin(400);
        arrivals.clear();
        const qint64 resumedAt = monotonicNs();
        producer->resume();
        ASSERT_TRUE(spinUntil([&] { return !arrivals.isEmpty(); }, 2000));
        delays.push_back((arrivals.first() - resumedAt) / 1e6);
    }
    std::sort(delays.begin(), delays.end());
    RecordProperty("resume_median_ms", QString::number(delays[2], 'f', 1).toStdString());
    std::printf("resume to the first packet: median %.1f ms, slowest %.1f ms\n", delays[2], delays.back());
}

TEST_F(SfuMediaTest, OneReceiveTransportCarriesSeveralConsumers)
{
    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), b(server, QStringLiteral("b")), c(server, QStringLiteral("c"));
    Producer *first = talker(a);
    Producer *second = talker(c);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A second producer on a's transport renegotiates it while the first keeps sending.
    Producer *third = a.produce(mic->audioTracks().first());
    ASSERT_NE(third, nullptr);

    ASSERT_TRUE(b.join(QStringLiteral("r")));
    QList<Consumer *> consumers;
    for (Producer *p : { first, second, third }) {
        Consumer *consumer = b.consume(p->id());
        ASSERT_NE(consumer, nullptr) << "no consumer for " << p->id().toStdString();
        consumers.append(consumer);
    }
    ASSERT_TRUE(
        spinUntil([&] { return std::all_of(consumers.begin(), consumers.end(), [](Consumer *c) { return !c->track()->muted(); }); }, 5000))
        << "not every consumer received audio";

    spin(500);
    QList<StatsReport> before;
    for (Consumer *consumer : consumers)
        before.append(await(consumer->getStats()));
    spin(1000);
    for (int i = 0; i < consumers.size(); ++i) {
        const StatsReport after = await(consumers[i]->getStats());
        EXPECT_GT(number(find(after, QStringLiteral("inbound-rtp")), "packetsReceived"),
            number(find(before[i], QStringLiteral("inbound-rtp")), "packetsReceived") + 20)
            << "consumer " << i;
        EXPECT_NEAR(receivedDb(before[i], after), kToneDb, 3.0) << "consumer " << i;
    }
}

TEST_F(SfuMediaTest, TransportClosedByTheServerIsNoticed)
{
    Peer a(server, QStringLiteral("a"));
    Producer *producer = talker(a);
    ASSERT_NE(producer, nullptr);
    QStringList states;
    QObject::connect(a.sendTransport(), &Transport::connectionStateChanged, a.sendTransport(), [&](const QString &s) { states.append(s); });
    server.control(
        { { QStringLiteral("control"), QStringLiteral("closeTransport") }, { QStringLiteral("transportId"), a.sendTransport()->id() } });
    const qint64 closedAt = monotonicNs();
    EXPECT_TRUE(
        spinUntil([&] { return states.contains(QStringLiteral("failed")) || states.contains(QStringLiteral("disconnected")); }, 5000))
        << "states seen: " << states.join(QLatin1Char(',')).toStdString();
    std::printf("server close noticed after %.0f ms: %s\n", (monotonicNs() - closedAt) / 1e6, qPrintable(states.join(QLatin1Char(','))));
}

TEST_F(SfuMediaTest, StatisticsCarryTheFieldsTheSessionReads)
{
    Tone tone(0.3);
    Peer a(server, QStringLiteral("a")), b(server, QStringLiteral("b"));
    Producer *producer = talker(a);
    ASSERT_NE(producer, nullptr);
    ASSERT_TRUE(b.join(QStringLiteral("r")));
    Consumer *consumer = b.consume(producer->id());
    ASSERT_NE(consumer, nullptr);
    spin(6000); // the SFU's first receiver report comes within 5 s

    const StatsReport ps = await(producer->getStats());
    const StatsEntry *out = find(ps, QStringLiteral("outbound-rtp"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->values.value(QLatin1String("kind")).toString(), QStringLiteral("audio"));
    EXPECT_GT(number(out, "bytesSent"), 1000);
    EXPECT_GT(number(out, "packetsSent"), 100);
    const StatsEntry *remote = find(ps, QStringLiteral("remote-inbound-rtp"));
    ASSERT_NE(remote, nullptr) << "no receiver report from the SFU";
    EXPECT_GE(number(remote, "packetsLost"), 0);
    EXPECT_GE(number(remote, "roundTripTime"), 0); // under a millisecond on loopback reads 0
    EXPECT_LT(number(remote, "roundTripTime"), 0.1);
    const StatsEntry *source = find(ps, QStringLiteral("media-source"));
    ASSERT_NE(source, nullptr);
    EXPECT_GT(number(source, "totalSamplesDuration"), 5);
    EXPECT_GT(number(source, "totalAudioEnergy"), 0);
    EXPECT_GT(number(source, "audioLevel"), 0.1);
    EXPECT_LE(number(source, "audioLevel"), 1.0);

    const StatsReport cs = await(consumer->getStats());
    const StatsEntry *in = find(cs, QStringLiteral("inbound-rtp"));
    ASSERT_NE(in, nullptr);
    EXPECT_GT(number(in, "bytesReceived"), 1000);
    EXPECT_GT(number(in, "packetsReceived"), 100);
    EXPECT_GE(number(in, "packetsLost"), 0);
    EXPECT_GE(number(in, "jitter"), 0);
    EXPECT_LT(number(in, "jitter"), 0.1);
    EXPECT_GT(number(in, "audioLevel"), 0.1);

    for (Transport *t : { a.sendTransport(), b.recvTransport() }) {
        const StatsReport ts = await(t->getStats());
        const StatsEntry *transport = find(ts, QStringLiteral("transport"));
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->values.value(QLatin1String("dtlsState")).toString(), QStringLiteral("connected"));
        const StatsEntry *pair = find(ts, QStringLiteral("candidate-pair"));
        ASSERT_NE(pair, nullptr);
        EXPECT_TRUE(pair->values.value(QLatin1String("selected")).toBool());
        const QString localId = pair->values.value(QLatin1String("localCandidateId")).toString();
        bool found = false;
        for (const auto &e : ts) {
            if (e.type == QLatin1String("local-candidate") && e.id == localId) {
                found = true;
                EXPECT_EQ(e.values.value(QLatin1String("protocol")).toString(), QStringLiteral("udp"));
                EXPECT_EQ(e.values.value(QLatin1String("address")).toString(), QStringLiteral("127.0.0.1"));
            }
        }
        EXPECT_TRUE(found);
    }

    // A closed transport's statistics cannot be read.
    b.recvTransport()->close();
    EXPECT_TRUE(consumer->closed());
    EXPECT_THROW(await(b.recvTransport()->getStats()), SfuError);
}

TEST(Microphone, RefusalIsReported)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/zelmor-no-audio");
    try {
        std::optional<MediaStream *> stream;
        std::exception_ptr error;
        auto run = [&]() -> QCoro::Task<> {
            try {
                stream = co_await openMicrophone();
            } catch (...) {
                error = std::current_exception();
            }
        };
        auto running = run();
        ASSERT_TRUE(spinUntil([&] { return stream.has_value() || error; }, 10000));
        ASSERT_TRUE(error) << "a microphone opened without an audio server";
        std::rethrow_exception(error);
    } catch (const SfuError &e) {
        EXPECT_FALSE(e.name().isEmpty());
    }
    qunsetenv("PULSE_SERVER");
}

} // namespace
