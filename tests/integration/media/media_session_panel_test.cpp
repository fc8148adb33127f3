// Joining a channel on the panel's real SFU: the set-up from "joined-room" to a paused
// producer, hearing the talking bot, the join generations, the transmit gate as the listening
// bot hears it, withheld acknowledgements, and a microphone that is refused or outlives its route.
#include "media_session_fixture.h"

#include "core/permissions/platform_permissions.h"

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

class MediaSessionTest : public MediaSessionPanelTest
{
};

class DenyingMicrophone final : public PermissionPlatform
{
public:
    bool captureDeviceOpens() override { return false; }
};

} // namespace

TEST_F(MediaSessionTest, AJoinConnectsBothTransportsConsumesWhoIsThereAndHearsTheTalkingBot)
{
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Tone bot" }, { "talking", true } });
    const QString botProducer = bot.value("producer_id").toString();
    ASSERT_FALSE(botProducer.isEmpty());
    connect();
    QList<QList<Participant>> rosters;
    QObject::connect(service.get(), &SocketService::handleParticipants, [&](const QList<Participant> &p) { rosters << p; });

    ASSERT_TRUE(joinAndSettle());
    EXPECT_EQ(service->voiceLifecycle().phase(), VoicePhase::ready);
    EXPECT_EQ(field(records("join.setup_finished").first(), "why").toString(), "completed");
    // The steps in their order.
    QStringList steps;
    for (const QString &what : whats())
        if (QStringList { "join.accepted", "device.loaded", "join.transports_built", "join.room_recorded", "join.listening_started",
                "join.microphone_permission", "capture.opened", "producer.arrived", "produce.succeeded", "join.setup_finished" }
                .contains(what))
            steps << what;
    EXPECT_EQ(steps,
        QStringList({ "join.accepted", "device.loaded", "join.transports_built", "join.room_recorded", "join.listening_started",
            "join.microphone_permission", "capture.opened", "producer.arrived", "produce.succeeded", "join.setup_finished" }));
    EXPECT_EQ(prefs->getStringValue(PttSessionKeys::roomName), kDispatch);
    EXPECT_EQ(prefs->getStringValue(PttSessionKeys::socketId), service->socketId());
    EXPECT_TRUE(neighbours->calls.contains("channelRoute"));

    ASSERT_TRUE(pump([&] {
        return Access::sendTransport(*service)->connectionState() == "connected" && Access::recvTransport(*service)
            && Access::recvTransport(*service)->connectionState() == "connected" && Access::consumer(*service, botProducer);
    }));
    ASSERT_FALSE(rosters.isEmpty());
    QStringList names;
    for (const auto &p : rosters.last())
        names << p.name.value_or("");
    EXPECT_TRUE(names.contains("Tone bot")) << names.join(",").toStdString();
    ASSERT_EQ(service->roomProducers().size(), 1);
    EXPECT_EQ(service->roomProducers().first().producerId, botProducer);

    // The bot's tone is decoded at the level it sends and a renderer plays it.
    sfu::Consumer *consumer = Access::consumer(*service, botProducer);
    EXPECT_TRUE(Access::rendererPlaying(*service, botProducer));
    waitUntil([] { return false; }, 1000);
    const auto before = runUntilDone(consumer->getStats());
    waitUntil([] { return false; }, 2000);
    const auto after = runUntilDone(consumer->getStats());
    EXPECT_NEAR(decodedDb(before, after), -13.5, 3.0);

    // The own producer stands paused with its encodings off until a press.
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    EXPECT_TRUE(producer->paused());
    for (const auto &encoding : producer->rtpSender()->getParameters().encodings)
        EXPECT_FALSE(encoding.active);
    EXPECT_EQ(traced("capture.opened"), 1) << "the microphone opens once per join";
}

TEST_F(MediaSessionTest, ANewerJoinDropsWhatTheOlderOneBuiltAndASecondAnswerOfOneAttemptReusesItsDevice)
{
    connect();
    // Virtual time stands still: each set-up stops in its produce run's first wait.
    startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
    ASSERT_TRUE(waitUntil([] { return traced("capture.opened") == 1; }, 20000));

    // The server answers again within the same attempt: the device stays.
    const QJsonObject again { { "room", kDispatch }, { "name", "Operator" } };
    startDetached(service->socketRequestWithTimeout("ptt-join-request", again));
    ASSERT_TRUE(waitUntil([] { return traced("capture.opened") == 2; }, 20000));
    EXPECT_EQ(traced("join.accepted"), 2);
    EXPECT_EQ(traced("device.loaded"), 1);
    EXPECT_EQ(service->voiceLifecycle().attempt(), 1);

    // A new attempt (leave and join again) supersedes both set-ups of the first.
    Access::newAttempt(*service);
    startDetached(service->socketRequestWithTimeout("ptt-join-request", again));
    ASSERT_TRUE(waitUntil([] { return traced("capture.opened") == 3; }, 20000));
    EXPECT_EQ(traced("device.loaded"), 2);

    ASSERT_TRUE(pump([&] { return service->voiceLifecycle().phase() == VoicePhase::ready && Access::producer(*service); }));
    const auto abandoned = records("join.abandoned");
    ASSERT_FALSE(abandoned.isEmpty());
    for (const auto &record : abandoned) {
        EXPECT_EQ(field(record, "join_generation").toInt(), 1);
        EXPECT_EQ(field(record, "why").toString(), "superseded_producing");
    }
    EXPECT_EQ(service->voiceLifecycle().attempt(), 2);
    const auto finished = records("join.setup_finished");
    ASSERT_EQ(finished.size(), 1) << "the old attempt's set-ups end without touching the new one";
    EXPECT_EQ(field(finished.first(), "why").toString(), "completed");
    // Only the last answer's producer lives.
    ASSERT_TRUE(pump([&] { return Access::sendTransport(*service)->connectionState() == "connected"; }));
    EXPECT_EQ(traced("produce.succeeded"), 1);
}

TEST_F(MediaSessionTest, TheGateSendsOnlyBetweenStartAndStopAndTheTrackFallbackSwitchesToo)
{
    const QJsonObject listener = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString ear = listener.value("id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    ASSERT_TRUE(pump([&] { return Access::sendTransport(*service)->connectionState() == "connected"; }));
    const QString mine = producer->id();

    // Nothing leaves before a press, not even what the encoder took in before the producer's
    // answer came.
    waitUntil([] { return false; }, 3000);
    EXPECT_EQ(packets(ear, mine), 0) << "a joined user who has not pressed sends nothing";

    service->startRecord();
    EXPECT_FALSE(producer->paused());
    ASSERT_TRUE(waitUntil([&] { return packets(ear, mine) > 20; }, 5000));
    const int kept = traced("producer.rtp_active_kept");
    service->startRecord();
    EXPECT_EQ(traced("producer.rtp_active_kept"), kept + 1) << "a second press finds every encoding on";

    service->stopRecord();
    EXPECT_TRUE(producer->paused());
    waitUntil([] { return false; }, 300);
    const int stopped = packets(ear, mine);
    waitUntil([] { return false; }, 800);
    EXPECT_LE(packets(ear, mine), stopped + 2) << "stopRecord stops the packets";
    EXPECT_EQ(service->callQuality().count(CallQualityAudioTransition::localAudioStarted), 2);
    EXPECT_EQ(service->callQuality().count(CallQualityAudioTransition::localAudioStopped), 1);

    // The fallback: the sender's track goes and comes back while the producer runs.
    service->startRecord();
    ASSERT_TRUE(waitUntil([&] { return packets(ear, mine) > stopped + 20; }, 5000));
    Access::replaceTrack(*service, false);
    EXPECT_EQ(traced("producer.sender_track_replaced"), 1);
    waitUntil([] { return false; }, 300);
    const int cut = packets(ear, mine);
    waitUntil([] { return false; }, 800);
    EXPECT_LE(packets(ear, mine), cut + 2) << "no track, no packets";
    Access::replaceTrack(*service, true);
    EXPECT_TRUE(waitUntil([&] { return packets(ear, mine) > cut + 20; }, 5000));
    service->stopRecord();
}

// The server, not only a listener, gets nothing before a press: a packet that left before a bot's
// consumer existed would reach no bot. Joined again and again with the talking bot's tone playing
// into the microphone; a press at the end shows the count counts.
TEST_F(MediaSessionTest, NoPacketReachesTheServerBeforeAPressOverRepeatedJoins)
{
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Tone bot" }, { "talking", true } });
    const QString tone = bot.value("producer_id").toString();
    connect();
    constexpr int kJoins = 4;
    for (int join = 0; join < kJoins; ++join) {
        SCOPED_TRACE(join);
        VoiceTrace::resetForTests();
        ASSERT_TRUE(joinAndSettle());
        ASSERT_TRUE(settledProducer());
        ASSERT_TRUE(pump([&] { return Access::rendererPlaying(*service, tone); })) << "the tone plays into the microphone";
        waitUntil([] { return false; }, 3000);
        const QJsonObject got = received();
        ASSERT_FALSE(got.value("producer_id").toString().isEmpty());
        EXPECT_EQ(got.value("producer_packets").toInt(), 0);
        EXPECT_EQ(got.value("transport_rtp_bytes").toInt(), 0);
        if (join + 1 < kJoins) {
            service->leaveChannel();
            ASSERT_TRUE(pump([&] { return received().isEmpty(); }));
        }
    }
    service->startRecord();
    EXPECT_TRUE(waitUntil([&] { return received().value("producer_packets").toInt() > 20; }, 5000));
    service->stopRecord();
}

TEST_F(MediaSessionTest, AWithheldProducerIdFailsInTimeAndBlocksNothing)
{
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "talking", true } });
    ackFault({ { "event", "ptt-create-producer" }, { "mode", "withhold" }, { "login", "operator" }, { "times", 100 } });
    connect();
    startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
    const qint64 startUs = clock.monotonicUs();
    ASSERT_TRUE(pump([&] { return traced("produce.gave_up") == 1; }, 90000, 200, 0));
    EXPECT_EQ(traced("produce.unacknowledged") + traced("produce.no_usable_track"), 14);
    EXPECT_GE(traced("produce.unacknowledged"), 1);
    // 14 attempts: their waits (at most 8 s each), the pauses between them and the guardrails'
    // pacing bound the run.
    EXPECT_LT((clock.monotonicUs() - startUs) / 1000, 300'000);
    ASSERT_TRUE(pump([&] { return traced("join.setup_finished") == 1; }));
    EXPECT_FALSE(Access::producer(*service));
    EXPECT_TRUE(Access::consumer(*service, bot.value("producer_id").toString())) << "hearing went on meanwhile";
}

// A slow server answers the first hand-over after the session's wait, and the retry's answer
// after that, in order. The server keeps the newer producer and closed the first, so the session
// must send through the newer one for anybody to hear the press.
TEST_F(MediaSessionTest, ALateAnswerToAnEarlierHandOverLeavesTheSessionOnTheProducerTheServerKept)
{
    const QJsonObject listener = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString ear = listener.value("id").toString();
    // The test's clock follows real time here: the first answer comes 9 s after its request, past
    // the 8 s wait; the retry goes some 8.5 s after the first and is answered 1 s later.
    ackFault({ { "event", "ptt-create-producer" }, { "mode", "delay" }, { "delay_ms", 9000 }, { "login", "operator" }, { "times", 1 } });
    ackFault({ { "event", "ptt-create-producer" }, { "mode", "delay" }, { "delay_ms", 1000 }, { "login", "operator" }, { "times", 1 } });
    connect();
    startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
    ASSERT_TRUE(pump([&] { return socketEvents("ack", "ptt-create-producer") >= 2; }, 40000, 50, 1));
    EXPECT_GE(traced("produce.unacknowledged"), 1);
    ASSERT_TRUE(pump([&] { return Access::producer(*service) != nullptr; }, 5000, 50, 1));
    service->startRecord();
    const auto heardNow = [&] {
        sfu::Producer *producer = Access::producer(*service);
        return producer && packets(ear, producer->id()) > 20;
    };
    EXPECT_TRUE(pump(heardNow, 10000, 50, 1)) << "the listening bot hears the press";
    EXPECT_EQ(traced("producer.dropped_earlier"), 1);
    service->stopRecord();
}

// The same, answered out of order: the retry's producer first, then the first hand-over's, late,
// after the session let go of the retry's (a microphone reopened does so). The late one was
// closed by the server when it made the retry's: the session drops it, makes a new producer, and
// the press is heard.
TEST_F(MediaSessionTest, AnEarlierHandOverAnsweredAfterANewerOneIsDroppedEvenWithNoneHeld)
{
    const QJsonObject listener = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString ear = listener.value("id").toString();
    // Real time again: the first answer comes 9.7 s after its request, past the 8 s wait but within
    // the request's 10 s limit; the retry goes some 8.5 s after the first and is answered at once.
    ackFault({ { "event", "ptt-create-producer" }, { "mode", "delay" }, { "delay_ms", 9700 }, { "login", "operator" }, { "times", 1 } });
    connect();
    startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
    ASSERT_TRUE(pump([&] { return Access::producer(*service) != nullptr; }, 30000, 50, 1));
    ASSERT_EQ(socketEvents("ack", "ptt-create-producer"), 1) << "the retry's answer came first";
    Access::closeProducer(*service);
    ASSERT_TRUE(pump([&] { return socketEvents("ack", "ptt-create-producer") == 2; }, 20000, 50, 1));
    const Shared<void> press = Shared<void>::start(service->push(kDispatch, QStringLiteral("Operator")));
    const auto heardNow = [&] {
        sfu::Producer *producer = Access::producer(*service);
        return producer && packets(ear, producer->id()) > 20;
    };
    EXPECT_TRUE(pump(heardNow, 20000, 50, 1)) << "the listening bot hears the press";
    ASSERT_TRUE(pump([&] { return press.isDone(); }, 10000, 50, 1));
    runUntilDone(service->release(kDispatch, QStringLiteral("Operator")));
    EXPECT_EQ(traced("producer.dropped_superseded"), 1);
}

TEST_F(MediaSessionTest, WithheldTransportConnectsFailTheConsumeAndProduceRunsInTime)
{
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "talking", true } });
    const QString botProducer = bot.value("producer_id").toString();
    ackFault({ { "event", "ptt-connect-transport" }, { "mode", "withhold" }, { "login", "operator" }, { "times", 10 } });
    connect();
    startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
    const qint64 startUs = clock.monotonicUs();
    ASSERT_TRUE(pump([&] { return traced("consumer.gave_up_waiting") == 6 && !Access::isPending(*service, botProducer); }, 90000, 200, 0));
    // Six paced attempts of up to 15 s each (and the guardrails' pacing) bound the consume run.
    EXPECT_LT((clock.monotonicUs() - startUs) / 1000, 6 * (15'000 + 2'200 + 3'000) + 10'000);
    ASSERT_TRUE(pump([&] { return traced("produce.gave_up") == 1; }, 90000, 200, 8));
    EXPECT_LT((clock.monotonicUs() - startUs) / 1000, 300'000);
    EXPECT_EQ(socketEvents("in", "ptt-close-consumer"), 6);
    EXPECT_FALSE(Access::consumer(*service, botProducer));
    ASSERT_TRUE(pump([&] { return traced("join.setup_finished") == 1; }));
    EXPECT_EQ(service->voiceLifecycle().phase(), VoicePhase::ready) << "nothing waited on the withheld answers";
}

TEST_F(MediaSessionTest, AConsumerNoLongerPendingIsClosedAndNotKept)
{
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "talking", true } });
    const QString botProducer = bot.value("producer_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, botProducer); }));
    sfu::Consumer *late = Access::consumer(*service, botProducer);
    Access::redeliver(*service, late);
    EXPECT_TRUE(late->closed());
    EXPECT_FALSE(Access::consumer(*service, botProducer));
    EXPECT_EQ(traced("consumer.discarded"), 1);
    // The producer can be consumed afresh.
    service->consume(botProducer);
    EXPECT_TRUE(pump([&] { return Access::consumer(*service, botProducer) && Access::consumer(*service, botProducer) != late; }));
}

TEST_F(MediaSessionTest, ARefusedMicrophoneEndsInTheProduceRunsErrorsNotInACrash)
{
    struct Restore
    {
        ~Restore()
        {
            PlatformPermissions::setPlatform(nullptr);
            qunsetenv("PULSE_SOURCE");
        }
    } restore;
    // No permission and a device that will not open: the join goes on without a microphone.
    PlatformPermissions::setPlatform(std::make_unique<DenyingMicrophone>());
    qputenv("PULSE_SOURCE", "no_such_source");
    connect();
    ASSERT_TRUE(joinAndSettle(90000));
    EXPECT_FALSE(field(records("join.microphone_permission").first(), "granted").toBool());
    const auto failed = records("capture.failed");
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_FALSE(field(failed.first(), "error").toString().isEmpty());
    // Each refused opening leaves its produce attempt without a track.
    EXPECT_GE(traced("produce.no_usable_track"), int(failed.size()) - 1);
    EXPECT_GE(traced("produce.no_usable_track"), 1);
    service->startRecord();
    service->stopRecord();
    EXPECT_EQ(service->voiceLifecycle().phase(), VoicePhase::ready);
}

TEST_F(MediaSessionTest, TheMicrophoneIsReopenedWhenTheAudioRouteChangesAndKeptOtherwise)
{
    connect();
    ASSERT_TRUE(joinAndSettle());
    sfu::Producer *first = Access::producer(*service);
    ASSERT_TRUE(first);
    const QString firstId = first->id();
    runUntilDone(service->ensureVoiceCaptureReady());
    EXPECT_EQ(traced("capture.opened"), 1) << "a live microphone and producer are kept";

    neighbours->routeGeneration = 7;
    auto ready = Shared<void>::start(service->ensureVoiceCaptureReady());
    ASSERT_TRUE(pump([&] { return ready.isDone(); }));
    EXPECT_EQ(traced("capture.opened"), 2);
    ASSERT_TRUE(Access::producer(*service));
    EXPECT_NE(Access::producer(*service)->id(), firstId);
    EXPECT_EQ(field(records("capture.opened").last(), "route_at_capture").toInt(), 7);
}
