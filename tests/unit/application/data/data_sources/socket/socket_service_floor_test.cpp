/*
 * Feeds floor events, stored settings and press or release calls into a SocketService that has no
 * socket, and checks what becomes of its floor state. Events enter through the test access class
 * and come out as floorControl signals, while the generation, the floor id and the current state
 * can be read directly. These persist from one event to the next, so the order inside a test
 * matters. Where a case must start from a known state, the test sets the floor first.
 */
#include "application/data/data_sources/socket/socket_service.h"

#include "core/ptt/ptt_session_keys.h"

#include "active_server_fixture.h"
#include "channel_session_fakes.h"
#include "socket_service_test_access.h"

#include <QJsonObject>
#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using Access = zelmor::SocketServiceTestAccess;

namespace {

class SocketServiceFloorTest : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        setString(PttSessionKeys::roomName, QStringLiteral("ops"));
        setString(PttSessionKeys::displayName, QStringLiteral("Ana"));
        // Made after the room and the name are stored, so the service finds them from its
        // construction on.
        service = std::make_unique<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
    }

    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    // Declared after the fakes, so it is destroyed before the fixture lets go of them.
    std::unique_ptr<SocketService> service;
};

} // namespace

// Floor events in one session, in order: stale generations and other rooms are dropped as each
// event's checks say; "ptt-floor-taken" forgets the floor id whatever the room.
TEST_F(SocketServiceFloorTest, FloorEventsPassTheirRoomAndGenerationChecks)
{
    struct Step
    {
        const char *what;
        const char *event;
        QJsonObject payload;
        std::optional<PttFloorStatus> published; // none: dropped
        int generationAfter;
    };
    // Each step builds on the generation left by those before it. Generation 5 makes a release at
    // 3 stale, yet a release without a generation still passes. The release in "lab" is not
    // published but lifts the generation to 7, even though it arrives as text, and that is why the
    // press at 6 is dropped and the one at 8 accepted.
    const std::vector<Step> steps = {
        { "a release at generation 5", "ptt-floor-released", { { "room", "ops" }, { "floor_generation", 5 } }, PttFloorStatus::released,
            5 },
        { "a stale release", "ptt-floor-released", { { "room", "ops" }, { "floor_generation", 3 } }, std::nullopt, 5 },
        { "a release without a generation", "ptt-floor-released", { { "room", "ops" } }, PttFloorStatus::released, 5 },
        { "a release of another room still raises the generation", "ptt-floor-released", { { "room", "lab" }, { "floor_generation", "7" } },
            std::nullopt, 7 },
        { "a grant for another room", "ptt-floor-granted", { { "room", "lab" }, { "name", "Bo" } }, std::nullopt, 7 },
        { "a busy floor here", "ptt-floor-busy", { { "room", "ops" }, { "name", "Bo" }, { "socket_id", "s-2" } }, PttFloorStatus::busy, 7 },
        { "the floor taken in another room", "ptt-floor-taken", { { "room", "lab" } }, std::nullopt, 7 },
        { "a stale remote press", "user-pushed-ptt-button", { { "room", "ops" }, { "floor_generation", 6 } }, std::nullopt, 7 },
        { "a remote press", "user-pushed-ptt-button",
            { { "room", "ops" }, { "name", "Bo" }, { "socket_id", "s-2" }, { "priority", 200 }, { "floor_generation", 8 } },
            PttFloorStatus::granted, 8 },
        { "a remote release of another room", "user-released-ptt-button", { { "room", "lab" } }, std::nullopt, 8 },
        { "a standing change without my priority", "ptt-standing-changed", { { "priority", 5 } }, std::nullopt, 8 },
    };
    QSignalSpy floors(service.get(), &SocketService::floorControl);
    QSignalSpy presses(service.get(), &SocketService::pushPtt);
    // Set before the first step so that the check after the loop has an id that can be lost.
    Access::setFloorId(*service, QStringLiteral("f-1"));
    for (const Step &step : steps) {
        // Counted anew for each step: a published event must add exactly one signal, a dropped one
        // none.
        const qsizetype before = floors.size();
        Access::floorEvent(*service, QString::fromLatin1(step.event), step.payload);
        if (step.published) {
            // Has to be an ASSERT, because the next line reads the last signal and there might be
            // none.
            ASSERT_EQ(floors.size(), before + 1) << step.what;
            EXPECT_EQ(floors.last().first().value<PttFloorControlState>().status(), *step.published) << step.what;
        } else {
            EXPECT_EQ(floors.size(), before) << step.what;
        }
        // Checked for dropped events too, since being dropped does not mean leaving the generation
        // alone.
        EXPECT_EQ(service->floorGeneration(), step.generationAfter) << step.what;
    }
    EXPECT_FALSE(service->floorId()) << "taken in another room still forgets the floor id";
    const PttFloorControlState speaking = service->currentFloorState();
    // The state is still that of the press at generation 8. The later release in "lab" and the
    // standing change with a bare priority of 5 have not touched it, so the holder's priority
    // remains 200.
    EXPECT_FALSE(speaking.local());
    EXPECT_EQ(speaking.holderPriority(), 200);
    EXPECT_EQ(speaking.name(), QStringLiteral("Bo"));
    // Of the two presses only the one at generation 8 is announced; the stale one at 6 must not
    // reach listeners.
    ASSERT_EQ(presses.size(), 1);
    EXPECT_EQ(presses.first().first().value<ProducerInfo>().name, QStringLiteral("Bo"));

    // My own priority is read from my_priority, here sent as text, and not from priority, which
    // the earlier standing change carried without effect.
    Access::floorEvent(*service, QStringLiteral("ptt-standing-changed"), QJsonObject { { "my_priority", "305" } });
    EXPECT_EQ(service->currentFloorState().myPriority(), 305);
    // This payload has no my_priority, so the 305 can only have been carried over from the state
    // before.
    Access::floorEvent(*service, QStringLiteral("ptt-floor-busy"), QJsonObject { { "room", "ops" }, { "name", "Cy" } });
    EXPECT_EQ(service->currentFloorState().myPriority(), 305) << "every later state carries my priority";
}

// "About me" is decided by socket ids or my own request id, never by a display name: somebody
// else called Ana holding the floor must not put this user's microphone on the air.
TEST_F(SocketServiceFloorTest, AFloorEventIsMineOnlyBySocketIdOrRequestId)
{
    // This stored id is what the socket_id of an event is compared with.
    setString(PttSessionKeys::socketId, QStringLiteral("s-1"));
    Access::setFloor(*service, PttFloorControlState::requesting(QStringLiteral("Ana"), QStringLiteral("floor-1"), QStringLiteral("ops")));
    struct Case
    {
        const char *what;
        QJsonObject payload;
        bool local;
    };
    // The first three cases carry my display name and are still not mine; the last two are mine
    // without it. An event with neither a socket id nor a request id counts as somebody else's.
    const std::vector<Case> cases = {
        { "same name, no socket id, another request", { { "room", "ops" }, { "name", "Ana" }, { "request_id", "floor-9" } }, false },
        { "same name, no socket id, no room", { { "name", "Ana" } }, false },
        { "same name, another socket", { { "room", "ops" }, { "name", "Ana" }, { "socket_id", "s-2" } }, false },
        { "my stored socket id", { { "room", "ops" }, { "name", "Someone" }, { "socket_id", "s-1" } }, true },
        { "my request id", { { "room", "ops" }, { "request_id", "floor-1" } }, true },
    };
    for (const Case &c : cases) {
        // Renewed for each case because the event replaces the state. Without it the last case
        // would find no request floor-1 to match.
        Access::setFloor(
            *service, PttFloorControlState::requesting(QStringLiteral("Ana"), QStringLiteral("floor-1"), QStringLiteral("ops")));
        Access::floorEvent(*service, QStringLiteral("ptt-floor-granted"), c.payload);
        EXPECT_EQ(service->currentFloorState().local(), c.local) << c.what;
        // If this did not follow local(), a grant to another user could open this microphone.
        EXPECT_EQ(Access::wantsToBeHeard(*service), c.local) << c.what << ": the transmit gate follows";
    }
}

// A request that is alive is given back even when the feature was switched off meanwhile, or the
// server keeps the floor and blocks the channel.
TEST_F(SocketServiceFloorTest, AReleaseIsSentForALiveRequestEvenWithTheFeatureSwitchedOff)
{
    // An accepted press leaves a state that is mine and carries request id floor-1, which is what
    // makes it alive for the release below.
    Access::setFloor(*service,
        PttFloorControlState::fromPressAck(
            QVariantMap { { "ok", true } }, QStringLiteral("Ana"), QStringLiteral("floor-1"), QStringLiteral("ops")));
    Access::setFloorId(*service, QStringLiteral("f-7"));
    // Switched off only after the press, so the release meets a live request and a disabled
    // feature together.
    setFeatures(QStringLiteral(R"({"webrtc_ptt": false})"));
    runUntilDone(service->release(QString(), QString()));
    // No socket here: the release was attempted and went unanswered.
    const PttFloorControlState after = service->currentFloorState();
    EXPECT_EQ(after.status(), PttFloorStatus::timeout);
    EXPECT_EQ(after.reasonCode(), QStringLiteral("floor_release_timeout"));
    EXPECT_EQ(after.requestId(), QStringLiteral("floor-1")) << "the release reuses the press's request id";
    // The floor id is given up even though no answer came.
    EXPECT_FALSE(service->floorId());

    // Nothing of mine alive: nothing is sent and the floor stays as it was.
    Access::setFloor(*service, PttFloorControlState::fromRemoteEvent(QVariantMap { { "name", "Bo" } }, PttFloorStatus::granted));
    // Switched on again so that the feature cannot be the reason why nothing is sent.
    setFeatures(QStringLiteral(R"({"webrtc_ptt": true})"));
    runUntilDone(service->release(QString(), QString()));
    // An attempted release would have ended as timeout, as it did above, so an unchanged status
    // shows that none was made.
    EXPECT_EQ(service->currentFloorState().status(), PttFloorStatus::granted);
}

TEST_F(SocketServiceFloorTest, PressRefusalsBeforeSendingArePublishedAsStates)
{
    // The room is stored by SetUp, so the missing socket is the first thing that stops this press.
    runUntilDone(service->push(QString(), QString()));
    EXPECT_EQ(service->currentFloorState().status(), PttFloorStatus::reconnecting);
    EXPECT_EQ(service->currentFloorState().reasonCode(), QStringLiteral("socket_not_connected"));

    // There is still no socket, yet the reason changes to missing_joined_channel: the room is
    // checked before the connection.
    runUntilDone(prefs.removeKey(PttSessionKeys::roomName));
    runUntilDone(service->push(QString(), QString()));
    EXPECT_EQ(service->currentFloorState().status(), PttFloorStatus::denied);
    EXPECT_EQ(service->currentFloorState().reasonCode(), QStringLiteral("missing_joined_channel"));
    // The refusal concerns my own press, so the state is marked as mine.
    EXPECT_TRUE(service->currentFloorState().local());
}

TEST_F(SocketServiceFloorTest, TheHolderOfAStateAnswerBecomesABusyFloorUnlessMyRequestIsAlive)
{
    Access::setFloor(*service, PttFloorControlState::requesting(QStringLiteral("Ana"), QStringLiteral("floor-1"), QStringLiteral("ops")));
    Access::applyHolder(*service, QJsonValue());
    EXPECT_EQ(service->currentFloorState().status(), PttFloorStatus::requesting) << "no holder while I ask: kept";

    // A named holder replaces even my pending request. The priority arrives as text and is read as
    // 40, and the generation moves up to 9 with the holder.
    Access::applyHolder(
        *service, QJsonObject { { "socket_id", "s-2" }, { "name", "Bo" }, { "priority", "40" }, { "floor_generation", 9 } });
    const PttFloorControlState busy = service->currentFloorState();
    EXPECT_EQ(busy.status(), PttFloorStatus::busy);
    EXPECT_EQ(busy.reasonCode(), QStringLiteral("floor_held_on_sync"));
    EXPECT_EQ(busy.holderSocketId(), QStringLiteral("s-2"));
    EXPECT_EQ(busy.holderPriority(), 40);
    EXPECT_EQ(service->floorGeneration(), 9);

    // The same empty answer as at the start, but now the state is a busy floor and not my request,
    // so it is cleared to idle.
    Access::applyHolder(*service, QJsonValue());
    EXPECT_EQ(service->currentFloorState().status(), PttFloorStatus::idle);
}
