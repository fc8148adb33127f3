// A whisper from somebody the user blocked is not heard, on the panel's real SFU: the channel
// session asks the production neighbours, which ask the blocked set the panel's list filled.
#include "media_session_fixture.h"

#include "application/data/data_sources/socket/production_channel_socket_neighbours.h"
#include "core/chat/blocked_users.h"
#include "core/di/service_locator.h"
#include "core/live_state/account_live_link.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/session_audio_renderers.h"

#include <algorithm>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

// Replaces the base fixture's channel session with one that has the production neighbours, so a
// whisper passes the same blocked check as in the program.
class BlockedWhisperTest : public MediaSessionPanelTest
{
protected:
    void SetUp() override
    {
        MediaSessionPanelTest::SetUp();
        sl().reset();
        // The deleter does nothing because the fixture keeps ownership of prefs and the locator
        // merely borrows it. An ordinary shared pointer would delete the object a second time.
        sl().registerSingleton<SharedPrefsStorageService>(std::shared_ptr<SharedPrefsStorageService>(prefs.get(), [](auto *) {}));
        // The session of the program: its neighbours are the production ones.
        service = std::make_shared<SocketService>(*prefs, liveFeed,
            std::make_shared<ProductionChannelSocketNeighbours>(
                link, AudioRouteController::instance(), std::make_shared<SessionAudioRenderers>()),
            sessionClock);
        // The repository has to be rebuilt around the new service, or joining a channel would
        // still go through the session made by the base SetUp.
        sockets = std::make_unique<SocketRepositoryImpl>(service, remote, *prefs);
    }
    void TearDown() override
    {
        // The blocked set belongs to the whole process, so ids left in it would silence accounts
        // in later tests.
        BlockedUsers::instance().clear();
        MediaSessionPanelTest::TearDown();
        sl().reset();
    }
    // Gives 0 when the panel has no such login, which is why the test asserts a positive id before
    // using it.
    static qint64 accountId(const QString &login)
    {
        for (const auto &entry : runUntilDone(PanelFixture::state()).value(QStringLiteral("accounts")).toArray())
            if (entry.toObject().value(QStringLiteral("login")).toString() == login)
                return entry.toObject().value(QStringLiteral("user_id")).toInteger();
        return 0;
    }
    static void emitTo(const QString &socketId, const QString &event, const QJsonObject &data)
    {
        runUntilDone(PanelFixture::control("POST", "/signaling/emit", { { "socket_id", socketId }, { "event", event }, { "data", data } }));
    }
    // Works in two steps that must keep their order: the panel's list is replaced first, then the
    // client reads it back. Without the refresh the client would go on using its earlier set.
    static void blockList(const QJsonArray &ids)
    {
        runUntilDone(PanelFixture::control("POST", "/chat/blocked", { { "login", "operator" }, { "user_ids", ids } }));
        runUntilDone(BlockedUsers::instance().refresh());
    }
    QString mySocket() const { return service->socketId().value_or(QString()); }

    AccountLiveLink link { sessionClock };
};

} // namespace

TEST_F(BlockedWhisperTest, AWhisperFromABlockedAccountIsNotHeard)
{
    const qint64 agent = accountId(QStringLiteral("field.agent"));
    ASSERT_GT(agent, 0);
    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Agent bot" }, { "talking", true } });
    const QString botSocket = bot.value("socket_id").toString();
    const QString botProducer = bot.value("producer_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(pump([&] { return Access::consumer(*service, botProducer) != nullptr; }));
    // The bot speaks for the field agent's account, as the server tells it.
    emitTo(mySocket(), "new-participant-joined", { { "socket_id", botSocket }, { "name", "Agent bot" }, { "user_id", agent } });
    // The whisper event sent below names a socket but no account. The participant list must
    // already tie the bot's socket to the agent's account, or the blocked set could not be applied
    // to it.
    ASSERT_TRUE(pump([&] {
        return std::any_of(
            service->participants().cbegin(), service->participants().cend(), [&](const Participant &p) { return p.accountId == agent; });
    }));
    runUntilDone(service->whisper(true));
    int whispersToMe = 0;
    QObject::connect(service.get(), &SocketService::whispering, [&](const WhisperModel &) { ++whispersToMe; });

    // The second case is the control for the first: the same bot and the same event are heard once
    // the list is empty, so the silence before came from the block.
    const struct
    {
        const char *what;
        QJsonArray blocked;
        bool heard;
    } cases[] = {
        { "blocked on the panel", QJsonArray { agent }, false },
        { "unblocked again", QJsonArray {}, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        blockList(c.blocked);
        EXPECT_EQ(BlockedUsers::instance().isBlocked(agent), !c.heard);
        // Cleared for each case, so that the receipt awaited below belongs to this whisper and not
        // to the one before. The whisper counter keeps running instead, hence the comparison with
        // before.
        VoiceTrace::resetForTests();
        const int before = whispersToMe;
        emitTo(mySocket(), "ptt-whispering",
            { { "room", kDispatch }, { "name", "Agent bot" }, { "socket_id", botSocket }, { "target", mySocket() },
                { "target_socket_id", mySocket() }, { "producer_id", botProducer } });
        // Receipt is confirmed first, so that a missing signal means the whisper was dropped and
        // not that it was still on its way.
        ASSERT_TRUE(pump([&] { return traced("whisper.received") > 0; }, 5000));
        // The result is deliberately left unused: the blocked case runs out the full 1.5 s, the
        // other ends as soon as the signal comes, and the next line judges both.
        pump([&] { return whispersToMe > before; }, 1500);
        EXPECT_EQ(whispersToMe > before, c.heard);
        emitTo(mySocket(), "ptt-end-whispering", { { "room", kDispatch }, { "socket_id", botSocket } });
        // The condition is never true, so this just keeps events running for 300 ms and lets the
        // end of the whisper take effect before the next case.
        pump([] { return false; }, 300);
    }
}
