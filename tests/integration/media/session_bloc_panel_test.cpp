// The session state holder driven as the talk screen drives it, against the panel's real SFU
// and bots: connect (renewing an expired session), join, press, be heard, release; a bot that
// holds the floor; a higher priority taking the floor; stale and foreign floor events.
#include "session_bloc_fixture.h"

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

TEST_F(SessionBlocPanelTest, ConnectJoinPressBeHeardReleaseAndLoseTheFloorToAHigherRank)
{
    const QJsonObject ear = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } });
    const QString earId = ear.value("id").toString();
    // The stored access token has expired: the connect renews it once and goes on.
    runUntilDone(PanelFixture::control("POST", "/sessions/expire", { { "login", "operator" } }));
    connectAndJoin();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(prefs->getStringValue(PttSessionKeys::roomName), kDispatch);
    EXPECT_EQ(prefs->getStringValue(PttSessionKeys::socketId), service->socketId());
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    const QString mine = producer->id();
    const auto grantedToMe = [](const PttFloorControlState &f) { return f.status() == PttFloorStatus::granted && f.local(); };
    const auto released = [](const PttFloorControlState &f) { return f.status() == PttFloorStatus::released; };

    // Press: granted, on the air with the answer, and the listening bot hears the user.
    qsizetype mark = seen.size();
    bloc->add(StartRecord { PttInputSource::ui });
    ASSERT_TRUE(waitForFloor(grantedToMe, mark));
    ASSERT_TRUE(pump([&] { return !producer->paused(); }));
    EXPECT_EQ(notice->statusLine(), QStringLiteral("You are speaking"));
    ASSERT_TRUE(pump([&] { return packets(earId, mine) > 20; }, 10000)) << "the listening bot hears the user";

    // Release: released, and the packets stop.
    mark = seen.size();
    bloc->add(StopRecord { PttInputSource::ui });
    EXPECT_TRUE(producer->paused()) << "off the air at once";
    ASSERT_TRUE(waitForFloor(released, mark));
    waitUntil([] { return false; }, 300);
    const int afterRelease = packets(earId, mine);
    waitUntil([] { return false; }, 800);
    EXPECT_LE(packets(earId, mine), afterRelease + 2);
    EXPECT_FALSE(service->floorId()) << "the floor id went back with the release";

    // A talking bot holds the floor: the press guard refuses locally, and a press that reaches
    // the server anyway is busy with the holder's name and priority.
    mark = seen.size();
    const QJsonObject talker = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Talker" }, { "priority", 50 },
        { "talking", true }, { "hold_floor", true } });
    ASSERT_TRUE(waitForFloor([](const PttFloorControlState &f) { return f.status() == PttFloorStatus::granted && !f.local(); }, mark));
    EXPECT_EQ(bloc->floor().name(), QStringLiteral("Talker"));
    EXPECT_EQ(bloc->floor().holderPriority(), 50);
    EXPECT_EQ(notice->statusLine(), QStringLiteral("Talker is speaking"));
    const int pressesBefore = socketEvents("in", "user-pushed-ptt-button");
    bloc->add(StartRecord { PttInputSource::hardware });
    pump([] { return false; }, 300);
    EXPECT_EQ(socketEvents("in", "user-pushed-ptt-button"), pressesBefore) << "outranked: no press is sent";
    runUntilDone(repository->push(kDispatch, QStringLiteral("Operator")));
    const PttFloorControlState busy = service->currentFloorState();
    EXPECT_EQ(busy.status(), PttFloorStatus::busy);
    EXPECT_FALSE(busy.local());
    EXPECT_EQ(busy.name(), QStringLiteral("Talker"));
    EXPECT_EQ(busy.holderPriority(), 50);
    EXPECT_TRUE(producer->paused()) << "busy: nothing goes on the air";
    mark = seen.size();
    talk(talker.value("id").toString(), false);
    ASSERT_TRUE(waitForFloor(released, mark));

    // The user speaks again; a higher rank takes the floor and the user's packets stop at once.
    mark = seen.size();
    bloc->add(StartRecord { PttInputSource::ui });
    ASSERT_TRUE(waitForFloor(grantedToMe, mark));
    ASSERT_TRUE(pump([&] { return !producer->paused(); }));
    const int beforeTaking = packets(earId, mine);
    ASSERT_TRUE(pump([&] { return packets(earId, mine) > beforeTaking + 20; }, 10000));
    addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Boss" }, { "priority", 500 }, { "talking", true },
        { "hold_floor", true } });
    ASSERT_TRUE(pump([&] { return producer->paused(); }, 10000));
    EXPECT_EQ(socketEvents("out", "ptt-floor-taken"), 1);
    EXPECT_FALSE(service->currentFloorState().local());
    EXPECT_FALSE(service->floorId());
    waitUntil([] { return false; }, 300);
    const int afterTaken = packets(earId, mine);
    waitUntil([] { return false; }, 800);
    EXPECT_LE(packets(earId, mine), afterTaken + 2) << "taken: the user is off the air";
    // The user still holds the key; letting go ends the press but sends nothing to the server,
    // since nothing of the user's is alive there.
    const int releasesBefore = socketEvents("in", "user-released-ptt-button");
    bloc->add(StopRecord { PttInputSource::ui });
    pump([] { return false; }, 300);
    EXPECT_FALSE(bloc->localActive());
    EXPECT_EQ(socketEvents("in", "user-released-ptt-button"), releasesBefore);
    EXPECT_EQ(traced("floor.release_withheld"), 1);
}

TEST_F(SessionBlocPanelTest, StaleAndForeignFloorEventsAreDropped)
{
    connectAndJoin();
    if (HasFatalFailure())
        return;
    const QString me = service->socketId().value_or(QString());
    qsizetype mark = seen.size();
    bloc->add(StartRecord {});
    ASSERT_TRUE(waitForFloor([](const PttFloorControlState &f) { return f.status() == PttFloorStatus::granted && f.local(); }, mark));
    mark = seen.size();
    bloc->add(StopRecord {});
    ASSERT_TRUE(waitForFloor([](const PttFloorControlState &f) { return f.status() == PttFloorStatus::released; }, mark));
    // The server's own word of the release comes after ours and moves the generation on: the count
    // starts once the session has taken it in, or a late one would look like a stale event kept.
    ASSERT_TRUE(pump([&] { return !logged("out", "ptt-floor-released", me).isEmpty(); }));
    const int released = logged("out", "ptt-floor-released", me).last().value("floor_generation").toInt();
    ASSERT_TRUE(pump([&] { return service->floorGeneration() == released; })) << service->floorGeneration() << " vs " << released;
    const int generation = service->floorGeneration();
    ASSERT_GE(generation, 2);

    const qsizetype before = floors.size();
    mark = seen.size();
    emitToMe(me, "ptt-floor-released", { { "room", kDispatch }, { "floor_generation", generation - 1 }, { "name", "Stale" } });
    emitToMe(me, "ptt-floor-granted", { { "room", "ch-elsewhere" }, { "name", "Elsewhere" }, { "socket_id", "x-1" } });
    emitToMe(me, "user-pushed-ptt-button", { { "room", kDispatch }, { "name", "Late" }, { "floor_generation", generation - 1 } });
    // Events of one socket arrive in order: this one comes after the three above.
    emitToMe(me, "ptt-floor-busy", { { "room", kDispatch }, { "name", "Barrier" }, { "socket_id", "x-2" } });
    ASSERT_TRUE(waitForFloor([](const PttFloorControlState &f) { return f.name() == QStringLiteral("Barrier"); }, mark));
    ASSERT_EQ(floors.size(), before + 1) << "only the barrier was published";
    EXPECT_EQ(service->floorGeneration(), generation);
}

// The server's answer to a press arrives after the user let go (held back 800 ms by the panel,
// which granted the floor at once): the user stays off the air, the floor is given back, and the
// next press is sent and heard.
TEST_F(SessionBlocPanelTest, AGrantThatArrivesAfterTheReleaseKeepsTheUserOffTheAirAndTheNextPressWorks)
{
    const QString earId = addBot({ { "kind", "listening" }, { "channel_id", kDispatch }, { "name", "Ear" } }).value("id").toString();
    connectAndJoin();
    if (HasFatalFailure())
        return;
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    const QString mine = producer->id();
    ackFault({ { "event", "user-pushed-ptt-button" }, { "mode", "delay" }, { "delay_ms", 800 }, { "login", "operator" } });

    bloc->add(StartRecord { PttInputSource::ui });
    ASSERT_TRUE(pump([&] { return socketEvents("in", "user-pushed-ptt-button") == 1; }));
    pump([] { return false; }, 150);
    // Never granted before the release, so nothing was on the air: not one packet may follow it,
    // not even while the late grant is taken in and given back.
    const int atRelease = packets(earId, mine);
    bloc->add(StopRecord { PttInputSource::ui });
    ASSERT_TRUE(pump([&] { return traced("floor.press_answered") == 1; }, 10000));
    pump([] { return false; }, 500);
    EXPECT_TRUE(producer->paused()) << "a grant for a press already let go of stays off the air";
    EXPECT_NE(service->currentFloorState().status(), PttFloorStatus::granted);
    EXPECT_FALSE(bloc->localActive());
    const int afterRelease = packets(earId, mine);
    waitUntil([] { return false; }, 1200);
    EXPECT_EQ(packets(earId, mine), atRelease) << "the listening bot hears nothing after the release";
    const QJsonObject room = runUntilDone(PanelFixture::control("GET", "/rooms")).toObject();
    for (const QJsonValue &r : room.value("rooms").toArray()) {
        if (r.toObject().value("room").toString() == kDispatch) {
            EXPECT_TRUE(r.toObject().value("floor").toObject().value("holder").isNull()) << "the floor went back";
        }
    }

    // The next press goes out, is granted and heard.
    const qsizetype mark = seen.size();
    bloc->add(StartRecord { PttInputSource::ui });
    ASSERT_TRUE(waitForFloor([](const PttFloorControlState &f) { return f.status() == PttFloorStatus::granted && f.local(); }, mark));
    EXPECT_EQ(socketEvents("in", "user-pushed-ptt-button"), 2);
    ASSERT_TRUE(pump([&] { return packets(earId, mine) > afterRelease + 20; }, 10000));
    bloc->add(StopRecord { PttInputSource::ui });
}

// The session is on the channel under the user's name while the stored room was forgotten (a
// failed join on the talk page forgets it): joining that channel again is answered as joined at
// once, with no second join request and the media it has, instead of leaving the caller waiting.
TEST_F(SessionBlocPanelTest, AJoinToTheChannelTheSessionIsOnIsAnsweredAsJoined)
{
    connectAndJoin();
    if (HasFatalFailure())
        return;
    sfu::Producer *producer = settledProducer();
    ASSERT_TRUE(producer);
    const QString mine = producer->id();
    const int requests = socketEvents("in", "ptt-join-request");
    runUntilDone(prefs->removeKey(PttSessionKeys::roomName));

    const qsizetype mark = seen.size();
    bloc->add(JoinChannel { kDispatch, QStringLiteral("Operator") });
    ASSERT_TRUE(waitForState([](const SocketState &s) { return s.is<SocketJoinedRoom>(); }, mark, 3000))
        << bloc->state().kindName().toStdString();
    EXPECT_EQ(prefs->getStringValue(PttSessionKeys::roomName), kDispatch);
    EXPECT_EQ(socketEvents("in", "ptt-join-request"), requests);
    ASSERT_TRUE(Access::producer(*service));
    EXPECT_EQ(Access::producer(*service)->id(), mine) << "the session kept its media";
}
