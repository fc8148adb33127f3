// Recovery, voice health and leaving against the panel's real SFU and bots: a dropped socket and
// a killed media worker end with the user heard again; silent paths are reopened; leaving and the
// server's stream and peer removals let go of what they name.
#include "media_session_fixture.h"

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

class RecoveryPanelTest : public MediaSessionPanelTest
{
protected:
    // Joined, with a listening bot that records what reaches it.
    void joinWithEar()
    {
        ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
        connect();
        ASSERT_TRUE(joinAndSettle());
        ASSERT_TRUE(Access::producer(*service));
    }
    // On the air until the listening bot has packets of the current producer.
    bool heardNow(int realMs = 20000)
    {
        sfu::Producer *producer = Access::producer(*service);
        if (!producer)
            return false;
        const QString mine = producer->id();
        service->startRecord();
        const bool arrived = pump([&] { return packets(ear, mine) > 0; }, realMs);
        service->stopRecord();
        return arrived;
    }
    QString ear;
};

} // namespace

TEST_F(RecoveryPanelTest, AfterASocketDropOrAWorkerKillTheSessionRejoinsByItselfAndIsHeardAgain)
{
    struct Fault
    {
        const char *what;
        const char *path;
        QJsonObject body;
        const char *trace; // what the session traces on the way back
    };
    const Fault faults[] = {
        { "socket cut", "/signaling/drop", { { "login", "operator" }, { "mode", "close" } }, "signaling.dropped" },
        { "socket kicked", "/signaling/drop", { { "login", "operator" }, { "mode", "kick" } }, "signaling.dropped" },
        { "worker killed", "/sfu/worker/kill", {}, "rejoin.after_media_loss" },
    };
    joinWithEar();
    ASSERT_TRUE(heardNow());
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.what);
        const QString before = Access::producer(*service)->id();
        const int finished = traced("join.setup_finished");
        const int seen = traced(fault.trace);
        runUntilDone(PanelFixture::control("POST", fault.path, fault.body));
        ASSERT_TRUE(pump([&] { return traced(fault.trace) > seen; }));
        ASSERT_TRUE(pump(
            [&] {
                return traced("join.setup_finished") > finished && service->voiceLifecycle().phase() == VoicePhase::ready
                    && Access::producer(*service) && Access::producer(*service)->id() != before;
            },
            60000));
        EXPECT_EQ(service->joinedRoomName(), kDispatch);
        EXPECT_EQ(service->rejoinAttempt(), 0) << "a recorded join resets the back-off";
        EXPECT_TRUE(heardNow());
    }
    EXPECT_GE(traced("rejoin.scheduled"), 2);
    EXPECT_EQ(traced("session.rebuilt_from_scratch"), 0) << "no fault lasted a minute";
}

TEST_F(RecoveryPanelTest, LeavingTellsTheServerKeepsTheSocketAndLetsGoOfEveryStream)
{
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "talking", true } });
    joinWithEar();
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, talker.value("producer_id").toString()); }));
    const QString mine = Access::producer(*service)->id();
    const int generation = service->mediaGeneration();

    service->leaveChannel();
    EXPECT_FALSE(Access::producer(*service));
    EXPECT_FALSE(Access::sendTransport(*service));
    EXPECT_FALSE(Access::recvTransport(*service));
    EXPECT_FALSE(Access::consumer(*service, talker.value("producer_id").toString()));
    EXPECT_TRUE(service->roomProducers().isEmpty());
    EXPECT_FALSE(service->joinedRoomName());
    EXPECT_GT(service->mediaGeneration(), generation);
    EXPECT_EQ(service->currentFloorState().status(), PttFloorStatus::idle);
    ASSERT_TRUE(pump([&] { return socketEvents("in", "ptt-leave-channel") == 1; }));
    EXPECT_TRUE(service->isConnected()) << "a later join uses the same socket";
    // The others learn that my stream and I are gone.
    ASSERT_TRUE(pump([&] { return socketEvents("out", "producer-closed") >= 1; }));
    const QJsonObject room = runUntilDone(PanelFixture::control("GET", "/rooms")).toObject();
    EXPECT_FALSE(QJsonDocument(room).toJson().contains(mine.toUtf8()));
}

TEST_F(RecoveryPanelTest, StopListeningClosesOneConsumerAndTheSyncBringsItBackWhileAClosedProducerAndALeaverAreForgotten)
{
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "talking", true } });
    const QString producer = talker.value("producer_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, producer); }));
    const QString firstConsumer = Access::consumer(*service, producer)->id();

    runUntilDone(PanelFixture::control("POST", "/sfu/stop-listening", { { "login", "operator" }, { "producer_id", producer } }));
    ASSERT_TRUE(pump([&] { return !Access::consumer(*service, producer); }, 10000, 10));
    EXPECT_FALSE(Access::rendererPlaying(*service, producer));
    EXPECT_EQ(service->roomProducers().size(), 1) << "only stopped, not ended";
    // The 20 s sync finds the producer listed and not consumed.
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, producer) && Access::consumer(*service, producer)->id() != firstConsumer; }));
    EXPECT_GE(socketEvents("in", "ptt-sync-state"), 2);

    QList<QList<Participant>> published;
    QObject::connect(service.get(), &SocketService::handleParticipants, [&](const QList<Participant> &p) { published << p; });
    const QString botSocket = talker.value("socket_id").toString();
    runUntilDone(PanelFixture::control("DELETE", "/bots/" + talker.value("id").toString()));
    ASSERT_TRUE(pump([&] { return !Access::consumer(*service, producer) && service->roomProducers().isEmpty(); }));
    ASSERT_TRUE(pump([&] { return !published.isEmpty(); }));
    for (const Participant &p : published.last())
        EXPECT_NE(p.socketId, botSocket);
    EXPECT_FALSE(Access::rendererPlaying(*service, producer));
}

TEST_F(RecoveryPanelTest, ASpeakerHeardAsSilenceGetsItsConsumerReopenedAtMostEveryTwentySeconds)
{
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "talking", true } });
    const QString producer = talker.value("producer_id").toString();
    const QString bot = talker.value("id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    // The path looks whole: the consumer is attached and its track has carried audio.
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, producer) && !Access::consumer(*service, producer)->track()->muted(); }));
    const QString silenced = Access::consumer(*service, producer)->id();
    const auto silence = [&] {
        runUntilDone(PanelFixture::control("POST", "/bots/" + bot + "/talk", { { "on", false } }));
        runUntilDone(PanelFixture::control(
            "POST", "/sfu/consumers/pause", { { "login", "operator" }, { "producer_id", producer }, { "paused", true } }));
    };
    silence();

    runUntilDone(PanelFixture::control("POST", "/bots/" + bot + "/talk", { { "on", true }, { "hold_floor", true } }));
    ASSERT_TRUE(pump([&] { return traced("hearing_watch.reopening_consumer") == 1; }));
    const auto judged = records("hearing_watch.judged");
    ASSERT_EQ(judged.size(), 1);
    EXPECT_LE(field(judged.first(), "moved").toLongLong(), SocketService::silentBytes);
    EXPECT_EQ(field(judged.first(), "speaker_socket_id").toString(), talker.value("socket_id").toString());
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, producer) && Access::consumer(*service, producer)->id() != silenced; }));
    EXPECT_GE(socketEvents("in", "ptt-close-consumer"), 1);
    // The new consumer carries the bot's tone.
    sfu::Consumer *fresh = Access::consumer(*service, producer);
    const auto before = runUntilDone(fresh->getStats());
    waitUntil([] { return false; }, 1500);
    EXPECT_GT(decodedDb(before, runUntilDone(fresh->getStats())), -40);

    // Silenced again and talking again at once: judged silent, not reopened within 20 s.
    silence();
    runUntilDone(PanelFixture::control("POST", "/bots/" + bot + "/talk", { { "on", true }, { "hold_floor", true } }));
    ASSERT_TRUE(pump([&] { return traced("hearing_watch.judged") == 2; }));
    EXPECT_EQ(traced("hearing_watch.reopening_consumer"), 1);
}

TEST_F(RecoveryPanelTest, ATransmissionThatSendsNothingGetsTheMicrophoneReopenedAndIsHeard)
{
    joinWithEar();
    ASSERT_TRUE(pump([&] { return Access::sendTransport(*service)->connectionState() == "connected"; }));
    const QString before = Access::producer(*service)->id();
    runUntilDone(service->push(kDispatch, QStringLiteral("Operator")));
    ASSERT_EQ(service->currentFloorState().status(), PttFloorStatus::granted);
    // The sender goes quiet under a live producer, as after a lost audio device.
    Access::replaceTrack(*service, false);
    ASSERT_TRUE(pump([&] { return traced("heard_watch.judged") >= 1; }));
    const auto judged = records("heard_watch.judged");
    EXPECT_LE(field(judged.last(), "moved").toLongLong(), SocketService::silentBytes);
    ASSERT_TRUE(pump(
        [&] { return Access::producer(*service) && Access::producer(*service)->id() != before && !Access::producer(*service)->paused(); }));
    EXPECT_EQ(traced("capture.opened"), 2);
    const QString fresh = Access::producer(*service)->id();
    EXPECT_TRUE(pump([&] { return packets(ear, fresh) > 0; })) << "still on the air with the new microphone";
    EXPECT_GE(traced("flow.while_speaking"), 1);
    runUntilDone(service->release(kDispatch, QStringLiteral("Operator")));
    EXPECT_GE(traced("flow.at_release"), 1);
}
