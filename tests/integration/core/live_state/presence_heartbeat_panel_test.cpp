// The presence heartbeat against the simulated panel, on virtual time for its 30 s ticks.
#include "core/live_state/presence_heartbeat.h"

#include "core/account_scope/session_keys.h"
#include "core/helper/errors/errors.h"

#include "signed_in_panel.h"

namespace zelmor {
namespace {

using testing::PanelFixture;
using testing::runUntilDone;
using testing::waitUntil;

// Two kinds of time run side by side: `ticks` moves the heartbeat's timer only when a test
// advances it, while the posts travel to the panel in real time and have to be waited for.
class PresenceHeartbeatPanelTest : public testing::SignedInPanel
{
protected:
    // The bodies of the heartbeat posts the panel received, oldest first.
    static QList<QJsonObject> posts()
    {
        QList<QJsonObject> out;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("path").toString().endsWith(PresenceHeartbeat::path))
                out << e.value("body").toObject();
        }
        return out;
    }
    // Waits up to five real seconds for exactly `count` posts. It returns as soon as the number
    // matches, so a surplus post that arrives later is caught only by a further check.
    static bool settled(qsizetype count)
    {
        return waitUntil([&] { return posts().size() == count; }, 5000);
    }

    void SetUp() override
    {
        // The base class has to run first: it fills the preferences and stores the session token,
        // and without a token the heartbeat sends nothing.
        SignedInPanel::SetUp();
        heartbeat.attach(prefs);
    }

    // Declared before the heartbeat, which is constructed with it and must be destroyed before it.
    VirtualClock ticks;
    PresenceHeartbeat heartbeat { ticks };
};

TEST_F(PresenceHeartbeatPanelTest, HereEveryThirtySecondsWhileOnScreenWithTheChannel)
{
    heartbeat.standingOn(QStringLiteral("  Dispatch "));
    EXPECT_TRUE(posts().isEmpty()) << "off screen a channel change is only kept";
    heartbeat.onScreen();
    heartbeat.onScreen();
    ASSERT_TRUE(settled(1)) << "two calls in a row send one post";
    EXPECT_EQ(posts()[0].value("on_screen"), true);
    EXPECT_EQ(posts()[0].value("on_channel"), "Dispatch");
    EXPECT_EQ(posts()[0].value("session_token"), "***");

    // One millisecond short of the interval must send nothing. The single millisecond below
    // completes 30,000 and brings the second post.
    ticks.advance(29'999);
    QCoreApplication::processEvents();
    EXPECT_EQ(posts().size(), 1);
    ticks.advance(1);
    ASSERT_TRUE(settled(2));
    ticks.advance(30'000);
    ASSERT_TRUE(settled(3));

    heartbeat.standingOn(QStringLiteral("Dispatch  "));
    QCoreApplication::processEvents();
    EXPECT_EQ(posts().size(), 3) << "the same name padded by spaces is no change";

    // Leaving the screen is reported at once, without a tick, and with an empty channel although
    // "Dispatch" is still the one last set.
    heartbeat.offScreen();
    ASSERT_TRUE(settled(4));
    EXPECT_EQ(posts()[3].value("on_screen"), false);
    EXPECT_EQ(posts()[3].value("on_channel"), "");
    // Four whole intervals, in which a timer still running would have posted.
    ticks.advance(120'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(posts().size(), 4) << "no ticks off screen";
    const QJsonObject presence = runUntilDone(PanelFixture::state()).value("presence").toObject();
    ASSERT_EQ(presence.size(), 1);
    EXPECT_EQ(presence.begin()->toObject().value("on_screen"), false);
}

// Going off screen, or signing out, while a post is still on its way: the newest state is sent
// once that post has ended, and the sign-out waits for it.
TEST_F(PresenceHeartbeatPanelTest, AChangeWhileAPostIsOnItsWayIsSentAfterIt)
{
    // No events are processed between these two calls, so the second one finds the first post
    // still under way.
    heartbeat.onScreen();
    heartbeat.offScreen();
    ASSERT_TRUE(settled(2)) << "the off-screen report follows the one in flight";
    EXPECT_EQ(posts()[1].value("on_screen"), false);

    heartbeat.onScreen();
    // Two posts came before. onScreen() adds the third, and stop() sends the fourth once that one
    // has ended.
    runUntilDone(heartbeat.stop());
    EXPECT_EQ(posts().size(), 4) << "the sign-out's report was sent before stop ended";
    EXPECT_EQ(posts().last().value("on_screen"), false);
    const QJsonObject presence = runUntilDone(PanelFixture::state()).value("presence").toObject();
    ASSERT_EQ(presence.size(), 1);
    EXPECT_EQ(presence.begin()->toObject().value("on_screen"), false);
    // A sign-out stops it again inside the logout: the goodbye is not said twice.
    runUntilDone(heartbeat.stop());
    QCoreApplication::processEvents();
    EXPECT_EQ(posts().size(), 4);
    // Back on screen, a later sign-out says goodbye again.
    heartbeat.onScreen();
    // A new onScreen() makes the goodbye due again: one post for the return and one for the stop,
    // 4 + 2 = 6.
    runUntilDone(heartbeat.stop());
    EXPECT_EQ(posts().size(), 6);
}

TEST_F(PresenceHeartbeatPanelTest, WithoutASessionNothingIsSent)
{
    // The store stays attached and only the token is gone. This case is silent, unlike a heartbeat
    // with no store, which throws.
    runUntilDone(prefs->removeSecureKey(SessionKeys::apiToken));
    heartbeat.onScreen();
    ticks.advance(60'000);
    runUntilDone(heartbeat.stop());
    // The static form takes the store directly and must keep quiet without a token as well.
    runUntilDone(PresenceHeartbeat::sayAway(*prefs));
    EXPECT_TRUE(posts().isEmpty());
}

TEST(PresenceHeartbeatAttach, WithoutAStoreEveryPostThrowsAndNothingTicks)
{
    VirtualClock ticks;
    PresenceHeartbeat heartbeat { ticks };
    heartbeat.standingOn(QStringLiteral("Dispatch"));
    EXPECT_EQ(heartbeat.channel(), QStringLiteral("Dispatch")) << "off screen a change posts nothing, so needs no store";
    // The failed call must leave no half-made state: afterwards the heartbeat is neither on screen
    // nor ticking.
    EXPECT_THROW(heartbeat.onScreen(), StateError);
    EXPECT_FALSE(heartbeat.isOnScreen());
    EXPECT_FALSE(heartbeat.isTicking());
    EXPECT_THROW(heartbeat.offScreen(), StateError);
    EXPECT_THROW(runUntilDone(heartbeat.stop()), StateError);
}

} // namespace
} // namespace zelmor
