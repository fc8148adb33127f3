// Recovery, voice health and leaving against the panel's real SFU and bots: a dropped socket, a
// killed media worker, a transport closed by the server, the server's refusals, an admission that
// ran out while away, lost channel events and a network change each end with the user back,
// hearing and heard; silent paths are reopened; leaving and the server's stream and peer removals
// let go of what they name.
#include "media_session_fixture.h"

#include "core/network/connectivity_service.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>

#include <cstdio>
#include <unistd.h>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

// The platform's link kinds, changed by the test.
class TestConnectivity final : public ConnectivityService
{
public:
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override { co_return _now; }
    bool subscribe() override { return true; }
    void change(const QList<ConnectivityResult> &results)
    {
        _now = results;
        Q_EMIT connectivityChanged(results);
    }

private:
    QList<ConnectivityResult> _now { ConnectivityResult::wifi };
};

class RecoveryPanelTest : public MediaSessionPanelTest
{
protected:
    // The session watches this instead of the machine's own network.
    void SetUp() override
    {
        ConnectivityService::setInstance(&network);
        MediaSessionPanelTest::SetUp();
    }
    void TearDown() override
    {
        MediaSessionPanelTest::TearDown();
        ConnectivityService::setInstance(nullptr);
    }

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
        sfu::Producer *producer = settledProducer();
        if (!producer)
            return false;
        const QString mine = producer->id();
        service->startRecord();
        const bool arrived = pump([&] { return packets(ear, mine) > 0; }, realMs);
        service->stopRecord();
        return arrived;
    }
    // Joined with the listening bot and a talking bot whose stream the user consumes.
    void joinWithBots()
    {
        talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Voice" }, { "talking", true } });
        ASSERT_NO_FATAL_FAILURE(joinWithEar());
        ASSERT_TRUE(pump([&] { return Access::consumer(*service, voice()); }));
    }
    QString voice() const { return talker.value("producer_id").toString(); }

    // The talking bot's tone comes out of the user's consumer of it.
    bool hearsTalker()
    {
        const QString producer = voice();
        if (!pump([&] { return Access::consumer(*service, producer) && !Access::consumer(*service, producer)->track()->muted(); }, 20000))
            return false;
        sfu::Consumer *consumer = Access::consumer(*service, producer);
        const auto before = runUntilDone(consumer->getStats());
        waitUntil([] { return false; }, 1500);
        if (Access::consumer(*service, producer) != consumer)
            return false;
        return decodedDb(before, runUntilDone(consumer->getStats())) > -40;
    }

    // Waits for the session to stand again, then checks it hears, is heard and holds nothing
    // the server no longer has.
    void expectBackHearingAndHeard(int realMs = 30000)
    {
        ASSERT_TRUE(pump(
            [&] {
                return service->joinedRoomName() == kDispatch && service->voiceLifecycle().phase() == VoicePhase::ready
                    && Access::producer(*service) && Access::sendTransport(*service) && Access::recvTransport(*service);
            },
            realMs));
        EXPECT_TRUE(hearsTalker()) << "the user hears the talking bot; " << talkerState().toStdString();
        EXPECT_TRUE(heardNow()) << "the listening bot hears the user";
        expectNothingHalfOpen();
    }
    // What the panel and the session say of the talking bot's stream, for a failure's message.
    QString talkerState()
    {
        const QJsonValue bot = runUntilDone(PanelFixture::control("GET", "/bots/" + talker.value("id").toString()));
        sfu::Consumer *consumer = Access::consumer(*service, voice());
        return QStringLiteral("bot %1; consumer %2")
            .arg(QString::fromUtf8(QJsonDocument(bot.toObject()).toJson(QJsonDocument::Compact)),
                consumer ? QStringLiteral("%1 muted=%2 paused=%3")
                               .arg(consumer->id(), consumer->track()->muted() ? "yes" : "no", consumer->paused() ? "yes" : "no")
                         : QStringLiteral("none"));
    }

    // One socket and one peer of the user on the server, on the client's own transports and
    // producer; a consumer for every other stream in the room and none for a stream gone.
    void expectNothingHalfOpen()
    {
        int mySockets = 0;
        for (const QJsonValue &socket :
            runUntilDone(PanelFixture::control("GET", "/signaling/sockets")).toObject().value("sockets").toArray()) {
            if (socket.toObject().value("login").toString() != "operator")
                continue;
            ++mySockets;
            EXPECT_EQ(socket.toObject().value("socket_id").toString(), service->socketId().value_or(QString()));
        }
        EXPECT_EQ(mySockets, 1) << "an old socket was left open";
        QJsonObject room;
        for (const QJsonValue &r : runUntilDone(PanelFixture::control("GET", "/rooms")).toObject().value("rooms").toArray())
            if (r.toObject().value("room").toString() == kDispatch)
                room = r.toObject();
        int mine = 0;
        QSet<QString> others;
        for (const QJsonValue &value : room.value("peers").toArray()) {
            const QJsonObject peer = value.toObject();
            const QString producer = peer.value("producer").toObject().value("id").toString();
            if (peer.value("login").toString() != "operator") {
                if (!producer.isEmpty())
                    others << producer;
                continue;
            }
            ++mine;
            EXPECT_EQ(peer.value("send_transport").toString(), Access::sendTransport(*service)->id());
            EXPECT_EQ(peer.value("recv_transport").toString(), Access::recvTransport(*service)->id());
            EXPECT_EQ(producer, Access::producer(*service)->id());
        }
        EXPECT_EQ(mine, 1);
        const QStringList consumed = Access::consumedProducers(*service);
        EXPECT_EQ(QSet<QString>(consumed.cbegin(), consumed.cend()), others);
    }

    static int httpRequests(const QString &pathEnd)
    {
        int count = 0;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
            if (entry.toObject().value("transport").toString() != "socket" && entry.toObject().value("path").toString().endsWith(pathEnd))
                ++count;
        return count;
    }
    static int syncsFor(const QString &reason)
    {
        int count = 0;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            count += e.value("direction").toString() == "in" && e.value("event").toString() == "ptt-sync-state"
                && e.value("body").toObject().value("reason").toString() == reason;
        }
        return count;
    }
    static int tracedWith(const QString &what, const char *name, const QString &value)
    {
        int count = 0;
        for (const auto &record : records(what))
            count += field(record, name).toString() == value;
        return count;
    }

    TestConnectivity network;
    QString ear;
    QJsonObject talker;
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
    ASSERT_NO_FATAL_FAILURE(joinWithEar());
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
    // The join's own sync is answered only after the leave (within its 10 s limit, which the
    // test's clock runs through at up to four times real time): that answer must bring nothing back.
    ackFault({ { "event", "ptt-sync-state" }, { "mode", "delay" }, { "delay_ms", 2000 }, { "login", "operator" }, { "times", 1 } });
    ASSERT_NO_FATAL_FAILURE(joinWithEar());
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, talker.value("producer_id").toString()); }));
    const QString mine = Access::producer(*service)->id();
    const int generation = service->mediaGeneration();

    service->leaveChannel();
    EXPECT_EQ(service->voiceLifecycle().phase(), VoicePhase::idle);
    const int consumes = socketEvents("in", "ptt-create-consumer");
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
    ASSERT_TRUE(pump([&] { return socketEvents("ack", "ptt-sync-state") == 1; }, 10000));
    pump([] { return false; }, 1000);
    EXPECT_EQ(traced("sync.outlived_its_media"), 1);
    EXPECT_TRUE(service->roomProducers().isEmpty());
    EXPECT_FALSE(Access::consumer(*service, talker.value("producer_id").toString()));
    EXPECT_EQ(socketEvents("in", "ptt-create-consumer"), consumes) << "nothing consumed after the leave";
}

TEST_F(RecoveryPanelTest, AJoinWhoseAnswerNeverComesEndsAtItsLimitAndLeavingEndsOneAtOnce)
{
    talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Voice" }, { "talking", true } });
    ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    connect();
    // The server acknowledges each join, but its "joined-room" answer is lost on the way.
    int lost = 0;
    const auto loseTheNextAnswer = [&] {
        runUntilDone(PanelFixture::control("POST", "/signaling/withhold-events", { { "login", "operator" }, { "event", "joined-room" } }));
        ++lost;
        startDetached(service->joinRoom(kDispatch, QStringLiteral("Operator")));
        return pump([&] {
            int withheld = 0;
            for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
                withheld += entry.toObject().value("event").toString() == "joined-room" && entry.toObject().value("note") == "withheld";
            return withheld == lost;
        });
    };
    const auto phase = [&] { return service->voiceLifecycle().phase(); };

    // Leaving while the answer is awaited ends that join: the next one is not held back.
    ASSERT_TRUE(loseTheNextAnswer());
    EXPECT_EQ(phase(), VoicePhase::admissionPending);
    service->leaveChannel();
    EXPECT_EQ(phase(), VoicePhase::idle);
    ASSERT_TRUE(joinAndSettle());
    EXPECT_EQ(traced("join.already_being_set_up"), 0);
    EXPECT_EQ(phase(), VoicePhase::ready);
    EXPECT_TRUE(heardNow());

    // Nobody leaves: the join ends at the admission's limit and the session joins again by itself.
    service->leaveChannel();
    const int finished = traced("join.setup_finished");
    ASSERT_TRUE(loseTheNextAnswer());
    ASSERT_TRUE(pump([&] { return traced("join.admission_never_came") == 1; }));
    EXPECT_EQ(traced("join.setup_finished"), finished);
    EXPECT_EQ(tracedWith("rejoin.scheduled", "why", "joined_room_never_came"), 1);
    expectBackHearingAndHeard(60000);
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
    ASSERT_NO_FATAL_FAILURE(joinWithEar());
    ASSERT_TRUE(pump([&] { return Access::sendTransport(*service)->connectionState() == "connected"; }));
    const QString before = Access::producer(*service)->id();
    // The sender goes quiet under a live producer, as after a lost audio device; before the press,
    // so that what the watch measures from the press on is the silence alone (on a slow machine a
    // track replaced after the press let the press's first packets into the measure).
    Access::replaceTrack(*service, false);
    runUntilDone(service->push(kDispatch, QStringLiteral("Operator")));
    ASSERT_EQ(service->currentFloorState().status(), PttFloorStatus::granted);
    ASSERT_TRUE(pump([&] { return traced("heard_watch.judged") >= 1; }));
    const auto judged = records("heard_watch.judged");
    EXPECT_LE(field(judged.last(), "moved").toLongLong(), SocketService::silentBytes);
    ASSERT_TRUE(pump(
        [&] { return Access::producer(*service) && Access::producer(*service)->id() != before && !Access::producer(*service)->paused(); }));
    EXPECT_EQ(traced("capture.opened"), 2);
    EXPECT_TRUE(pump([&] { return service->voiceLifecycle().phase() == VoicePhase::ready; }, 5000))
        << "a reopened microphone is no join being built";
    const QString fresh = Access::producer(*service)->id();
    EXPECT_TRUE(pump([&] { return packets(ear, fresh) > 0; })) << "still on the air with the new microphone";
    EXPECT_GE(traced("flow.while_speaking"), 1);
    runUntilDone(service->release(kDispatch, QStringLiteral("Operator")));
    // The release's flow reading waits for the sender's statistics.
    EXPECT_TRUE(pump([&] { return traced("flow.at_release") >= 1; }, 10000));
}

TEST_F(RecoveryPanelTest, ATransportClosedByTheServerIsBuiltAgainOnTheSameSocket)
{
    ASSERT_NO_FATAL_FAILURE(joinWithBots());
    for (const char *which : { "send", "recv" }) {
        SCOPED_TRACE(which);
        const QString socket = service->socketId().value_or(QString());
        const QString send = Access::sendTransport(*service)->id();
        const QString recv = Access::recvTransport(*service)->id();
        const int rejoins = traced("rejoin.after_media_loss");
        runUntilDone(
            PanelFixture::control("POST", "/sfu/transports/close", { { "login", "operator" }, { "which", which }, { "notify", true } }));
        ASSERT_TRUE(pump([&] { return traced("rejoin.after_media_loss") > rejoins; }));
        ASSERT_TRUE(pump([&] {
            return Access::sendTransport(*service) && Access::sendTransport(*service)->id() != send && Access::recvTransport(*service)
                && Access::recvTransport(*service)->id() != recv;
        }));
        expectBackHearingAndHeard();
        EXPECT_EQ(service->socketId().value_or(QString()), socket) << "only the media was lost";
    }
}

TEST_F(RecoveryPanelTest, ATransportTheServerClosesWithoutAWordIsNoticedByItsOwnStateAndBuiltAgain)
{
    ASSERT_NO_FATAL_FAILURE(joinWithBots());
    for (const char *which : { "send", "recv" }) {
        SCOPED_TRACE(which);
        // The join is done before the send transport's secure link is: a close in between ends
        // a link that never was, which nothing reports. Here the links stand first.
        ASSERT_TRUE(pump([&] {
            return Access::sendTransport(*service)->connectionState() == QLatin1String("connected")
                && Access::recvTransport(*service)->connectionState() == QLatin1String("connected");
        }));
        const QString send = Access::sendTransport(*service)->id();
        const QString recv = Access::recvTransport(*service)->id();
        const int errors = socketEvents("out", "ptt-error");
        QElapsedTimer sinceClose;
        sinceClose.start();
        runUntilDone(PanelFixture::control("POST", "/sfu/transports/close", { { "login", "operator" }, { "which", which } }));
        ASSERT_TRUE(pump(
            [&] {
                return Access::sendTransport(*service) && Access::sendTransport(*service)->id() != send && Access::recvTransport(*service)
                    && Access::recvTransport(*service)->id() != recv;
            },
            SocketService::recoveryWatchdogMs));
        expectBackHearingAndHeard();
        EXPECT_EQ(socketEvents("out", "ptt-error"), errors) << "the server said nothing";
        std::printf("silent %s transport close: back hearing and heard after %lld ms\n", which, sinceClose.elapsed());
    }
}

TEST_F(RecoveryPanelTest, EachRefusalOfTheServerEndsWithTheUserBackHearingAndHeard)
{
    struct Refusal
    {
        const char *what;
        QJsonObject fields;
        bool newPermit; // the permit is for another channel: new admission, new socket
    };
    const Refusal refusals[] = {
        { "channel_mismatch", { { "code", "channel_mismatch" }, { "asked_room", kDispatch } }, true },
        { "admission_required", { { "code", "admission_required" }, { "admission_required", true } }, true },
        { "rejoin_required", { { "code", "not_in_channel" }, { "reason_code", "not_in_channel" }, { "rejoin_required", true } }, false },
    };
    ASSERT_NO_FATAL_FAILURE(joinWithBots());
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const QString socket = service->socketId().value_or(QString());
        const QString producer = Access::producer(*service)->id();
        const int admissions = httpRequests("/rtc/admission");
        runUntilDone(PanelFixture::control("POST", "/signaling/ptt-error", { { "login", "operator" }, { "fields", refusal.fields } }));
        ASSERT_TRUE(pump([&] { return Access::producer(*service) && Access::producer(*service)->id() != producer; }));
        expectBackHearingAndHeard();
        if (refusal.newPermit) {
            EXPECT_NE(service->socketId().value_or(QString()), socket);
            EXPECT_GT(httpRequests("/rtc/admission"), admissions);
            EXPECT_GE(tracedWith("rejoin.scheduled", "why", "channel_permit_mismatch"), 1);
        } else {
            EXPECT_EQ(service->socketId().value_or(QString()), socket);
            EXPECT_EQ(httpRequests("/rtc/admission"), admissions);
        }
    }
}

TEST_F(RecoveryPanelTest, APressGrantedWhileTheServerHasNoStreamOfTheUserOpensANewOneAndIsHeard)
{
    ASSERT_NO_FATAL_FAILURE(joinWithBots());
    const QString lost = Access::producer(*service)->id();
    const auto closed = runUntilDone(PanelFixture::control("POST", "/sfu/producers/close", { { "login", "operator" } })).toObject();
    ASSERT_EQ(closed.value("closed").toArray().size(), 1);
    runUntilDone(service->push(kDispatch, QStringLiteral("Operator")));
    ASSERT_EQ(service->currentFloorState().status(), PttFloorStatus::granted);
    ASSERT_TRUE(pump([&] { return socketEvents("out", "ptt-error") >= 1; }));
    ASSERT_TRUE(pump([&] { return Access::producer(*service) && Access::producer(*service)->id() != lost; }));
    const QString fresh = Access::producer(*service)->id();
    EXPECT_TRUE(pump([&] { return packets(ear, fresh) > 0; })) << "heard on the press that was granted";
    runUntilDone(service->release(kDispatch, QStringLiteral("Operator")));
    // The produce call ends a little after its producer is heard.
    EXPECT_TRUE(pump([&] { return service->voiceLifecycle().phase() == VoicePhase::ready; }))
        << "a produce outside a join is no join being built";
    expectBackHearingAndHeard();
}

TEST_F(RecoveryPanelTest, AnAdmissionThatExpiredWhileAwayIsRenewedAndTheUserIsBackHearingAndHeard)
{
    ASSERT_NO_FATAL_FAILURE(joinWithBots());
    const QString socket = service->socketId().value_or(QString());
    runUntilDone(PanelFixture::control("POST", "/admission/expire", { { "login", "operator" }, { "channel_id", kDispatch } }));
    // Away: the first renewal does not get through, so the stored (now expired) permit is tried.
    runUntilDone(PanelFixture::control("POST", "/next",
        { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/rtc/admission" } } }, { "status", 503 } }));
    const int admissions = httpRequests("/rtc/admission");
    runUntilDone(PanelFixture::control("POST", "/signaling/drop", { { "login", "operator" }, { "mode", "close" } }));
    ASSERT_TRUE(pump([&] { return socketEvents("refused", "connect_error") >= 1; }));
    expectBackHearingAndHeard(60000);
    EXPECT_NE(service->socketId().value_or(QString()), socket);
    EXPECT_GE(httpRequests("/rtc/admission"), admissions + 2) << "the failed renewal and the one that let the user in";
    EXPECT_EQ(socketEvents("refused", "connect_error"), 1) << "one refusal, then a fresh permit";
}

TEST_F(RecoveryPanelTest, ASyncAnswerAddsAndRemovesStreamsAndMovesTheFloorHolderTheEventsOfWhichWereLost)
{
    ASSERT_NO_FATAL_FAILURE(joinWithBots());
    const QJsonObject leaver = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Leaver" }, { "talking", true } });
    const QString leaving = leaver.value("producer_id").toString();
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, leaving); }));
    const auto lose = [](const char *event) {
        runUntilDone(PanelFixture::control("POST", "/signaling/withhold-events", { { "login", "operator" }, { "event", event } }));
    };
    // Lost on the way to the user: a newcomer's stream, a leaver's end, and the talking bot taking the floor.
    for (const char *event : { "ptt-new-producer", "producer-closed", "ptt-floor-granted", "user-pushed-ptt-button" })
        lose(event);
    const QJsonObject newcomer
        = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Newcomer" }, { "talking", true } });
    const QString arriving = newcomer.value("producer_id").toString();
    runUntilDone(PanelFixture::control("DELETE", "/bots/" + leaver.value("id").toString()));
    runUntilDone(
        PanelFixture::control("POST", "/bots/" + talker.value("id").toString() + "/talk", { { "on", true }, { "hold_floor", true } }));
    EXPECT_FALSE(Access::consumer(*service, arriving));
    EXPECT_TRUE(Access::consumer(*service, leaving)) << "its end never arrived";
    EXPECT_NE(service->currentFloorState().status(), PttFloorStatus::busy);

    // The 20 s sync puts it right.
    ASSERT_TRUE(pump([&] {
        return Access::consumer(*service, arriving) && !Access::consumer(*service, leaving)
            && service->currentFloorState().holderSocketId() == talker.value("socket_id").toString();
    }));
    EXPECT_EQ(service->currentFloorState().status(), PttFloorStatus::busy);
    EXPECT_GE(syncsFor("periodic"), 1);
    EXPECT_FALSE(Access::rendererPlaying(*service, leaving));
    QStringList producers;
    for (const RoomProducer &p : service->roomProducers())
        producers << p.producerId.value_or(QString());
    EXPECT_TRUE(producers.contains(arriving));
    EXPECT_FALSE(producers.contains(leaving));

    // The release is lost too: the next sync frees the floor.
    lose("ptt-floor-released");
    lose("user-released-ptt-button");
    const QString talk = "/bots/" + talker.value("id").toString() + "/talk";
    runUntilDone(PanelFixture::control("POST", talk, { { "on", false } }));
    runUntilDone(PanelFixture::control("POST", talk, { { "on", true }, { "hold_floor", false } }));
    ASSERT_TRUE(pump([&] { return !service->currentFloorState().holderSocketId(); }));
    expectBackHearingAndHeard();
}

TEST_F(RecoveryPanelTest, ANetworkChangeRebuildsTheSessionOnANewSocket)
{
    struct Change
    {
        QList<ConnectivityResult> to;
        const char *why; // empty: no recovery
    };
    const Change changes[] = {
        { { ConnectivityResult::ethernet }, "network_transport_changed" },
        { { ConnectivityResult::none }, "" },
        { { ConnectivityResult::wifi }, "network_recovered" },
    };
    network.change({ ConnectivityResult::wifi }); // the first signature: never a transition
    ASSERT_NO_FATAL_FAILURE(joinWithBots());
    EXPECT_EQ(traced("signaling.dropped"), 0);
    for (const Change &change : changes) {
        SCOPED_TRACE(change.why);
        const QString socket = service->socketId().value_or(QString());
        const int dropped = tracedWith("signaling.dropped", "why", change.why);
        network.change(change.to);
        if (QLatin1String(change.why).isEmpty()) {
            EXPECT_EQ(traced("signaling.dropped"), 1);
            EXPECT_EQ(service->socketId().value_or(QString()), socket) << "going offline leaves the drop to the socket";
            continue;
        }
        EXPECT_EQ(tracedWith("signaling.dropped", "why", change.why), dropped + 1);
        ASSERT_TRUE(pump([&] { return service->isConnected() && service->socketId() != socket; }));
        expectBackHearingAndHeard();
    }
}

namespace {

// The socket inodes of each protocol ("udp", "tcp", "unix"), from the process's network tables.
QMap<QString, QString> socketProtocols()
{
    QMap<QString, QString> protocols;
    for (const QString &table :
        { QStringLiteral("udp"), QStringLiteral("udp6"), QStringLiteral("tcp"), QStringLiteral("tcp6"), QStringLiteral("unix") }) {
        QFile file(QStringLiteral("/proc/self/net/") + table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The inode is the 10th column of the inet tables and the 7th of the unix one.
        const int column = table == QLatin1String("unix") ? 6 : 9;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() > column)
                protocols.insert(QString::fromLatin1(fields.at(column)), table.left(table.startsWith(QLatin1String("unix")) ? 4 : 3));
        }
    }
    return protocols;
}

// Open descriptors of this process by kind ("udp", "tcp", "unix", "pipe", "anon_inode", "file").
QMap<QString, int> descriptorKinds()
{
    const QMap<QString, QString> protocols = socketProtocols();
    QMap<QString, int> kinds;
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // A link's own text ("socket:[123]", "pipe:[45]", "anon_inode:[eventfd]" or a path):
        // Qt would resolve it against the folder.
        char target[512] = {};
        if (::readlink(fds.filePath(name).toLocal8Bit().constData(), target, sizeof target - 1) <= 0)
            continue;
        const QString text = QString::fromLocal8Bit(target);
        const int colon = text.indexOf(QLatin1Char(':'));
        QString kind = colon > 0 && !text.startsWith(QLatin1Char('/')) ? text.left(colon) : QStringLiteral("file");
        if (kind == QLatin1String("socket"))
            kind = protocols.value(text.mid(colon + 2).chopped(1), kind);
        kinds[kind] += 1;
    }
    return kinds;
}

QString describe(const QMap<QString, int> &kinds)
{
    QStringList parts;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Each recovery opens the microphone and the transports afresh: what the old ones held must go
// with them, or a long day of lost connections runs the process out of descriptors.
TEST_F(RecoveryPanelTest, RepeatedSocketCutsLeaveNoDescriptorBehind)
{
    ASSERT_NO_FATAL_FAILURE(joinWithEar());
    ASSERT_TRUE(heardNow());
    // A first cut settles what a recovery keeps for good (pooled connections, the sound server's).
    const auto cut = [&] {
        const QString before = Access::producer(*service)->id();
        const int finished = traced("join.setup_finished");
        runUntilDone(PanelFixture::control("POST", "/signaling/drop", { { "login", "operator" }, { "mode", "close" } }));
        return pump(
            [&] {
                return traced("join.setup_finished") > finished && service->voiceLifecycle().phase() == VoicePhase::ready
                    && Access::producer(*service) && Access::producer(*service)->id() != before;
            },
            60000);
    };
    ASSERT_TRUE(cut());
    pump([] { return false; }, 1500);
    const QMap<QString, int> before = descriptorKinds();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cut());
    }
    ASSERT_TRUE(heardNow());
    // Stopping a capture ends on a thread of its own.
    pump([] { return false; }, 1500);
    const QMap<QString, int> after = descriptorKinds();
    std::printf("descriptors before the cuts: %s; after: %s\n", qPrintable(describe(before)), qPrintable(describe(after)));
    for (const QString &kind :
        { QStringLiteral("udp"), QStringLiteral("tcp"), QStringLiteral("unix"), QStringLiteral("socket"), QStringLiteral("pipe") })
        EXPECT_LE(after.value(kind), before.value(kind) + 1)
            << kind.toStdString() << ": " << describe(before).toStdString() << " -> " << describe(after).toStdString();
}
