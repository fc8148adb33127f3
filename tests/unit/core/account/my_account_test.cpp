/*
 * Checks the facts kept about the signed-in user, from the map handed to heard() through the
 * values in memory to the stored preferences. Memory changes at once and the writes follow on
 * their own, so the tests read getters directly but wait before they read a key. A rank is
 * compared with the one last marked seen to decide whether there is news.
 */
#include "core/account/my_account.h"

#include "core/account_scope/my_account_keys.h"
#include "core/ptt/ptt_session_keys.h"
#include "prefs_fixture.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

// MyAccount is process-wide: each test starts from a cleared record on fresh preferences.
class MyAccountTest : public zelmor::testing::PrefsFixture
{
protected:
    // The record is cleared before start() so that nothing an earlier test left in the shared
    // instance is carried into this one.
    void SetUp() override
    {
        PrefsFixture::SetUp();
        runUntilDone(me.clear(prefs));
        me.start(prefs);
    }
    void TearDown() override { runUntilDone(me.clear(prefs)); }
    // heard() starts its writes without waiting for them.
    qint64 storedInt(const QString &key)
    {
        // The condition never holds, so the wait runs to its limit and gives the pending writes
        // time to land.
        waitUntil([] { return false; }, 20);
        return prefs.getIntValue(key);
    }
    MyAccount &me = MyAccount::instance();
};

TEST_F(MyAccountTest, RanksAreClampedAndOnlyNumbersCount)
{
    struct Case
    {
        QVariant rank;
        int stored;
    };
    // 14 and 0 are clamped to 10 and 1, and 3.9 loses its fraction. The text "5" and the boolean
    // are ignored, so they show the 3 of the case before them; the order of the cases matters.
    const Case cases[] = { { 14, 10 }, { 0, 1 }, { 3.9, 3 }, { QStringLiteral("5"), 3 }, { true, 3 } };
    for (const auto &c : cases) {
        me.heard(prefs, { { QStringLiteral("rank"), c.rank } });
        EXPECT_EQ(me.rank(), c.stored) << c.rank.toString().toStdString();
        EXPECT_EQ(storedInt(MyAccountKeys::rank), c.stored);
    }
}

TEST_F(MyAccountTest, ListenersHearOnlyOfChanges)
{
    QSignalSpy spy(&me, &MyAccount::changed);
    me.heard(prefs, { { QStringLiteral("picture_hidden"), true } });
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(me.pictureHidden());
    me.heard(prefs, { { QStringLiteral("picture_hidden"), true }, { QStringLiteral("role"), QString() } });
    EXPECT_EQ(spy.count(), 1) << "nothing changed";

    me.heard(prefs, { { QStringLiteral("user_id"), 77 } });
    EXPECT_EQ(me.userId(), 77);
    EXPECT_EQ(spy.count(), 1) << "a user id alone is no change";

    // Several values in one call give a single signal, from 1 to 2. The handle is trimmed, and a
    // display name of blanks becomes empty.
    me.heard(prefs,
        { { QStringLiteral("handle"), QStringLiteral("  ann  ") }, { QStringLiteral("display_name"), QStringLiteral("   ") },
            { QStringLiteral("bio"), QString() }, { QStringLiteral("team"), 5 } });
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(me.handle(), QStringLiteral("ann"));
    EXPECT_EQ(me.displayName(), QString());
    waitUntil([&] { return string(MyAccountKeys::handle).has_value(); }, 1000);
    EXPECT_EQ(string(MyAccountKeys::handle), QStringLiteral("ann"));
}

TEST_F(MyAccountTest, TheFirstRankSeenIsNoNewsALaterOneIsUntilMarkedSeen)
{
    // The first rank heard is also stored as seen, so there is no news. Rank 4 then leaves the
    // seen rank at 3, and the difference is news until markSeen() stores 4.
    me.heard(prefs, { { QStringLiteral("rank"), 3 }, { QStringLiteral("team_rank"), 2 } });
    EXPECT_TRUE(me.onATeam()) << "a team rank without has_team puts the user on a team";
    EXPECT_EQ(storedInt(MyAccountKeys::seenRank), 3);
    EXPECT_EQ(storedInt(MyAccountKeys::seenTeamRank), 2);
    EXPECT_FALSE(me.hasNews(prefs));

    me.heard(prefs, { { QStringLiteral("rank"), 4 } });
    EXPECT_EQ(storedInt(MyAccountKeys::seenRank), 3);
    EXPECT_TRUE(me.hasNews(prefs));
    me.markSeen(prefs);
    EXPECT_EQ(storedInt(MyAccountKeys::seenRank), 4);
    EXPECT_FALSE(me.hasNews(prefs));

    me.heard(prefs, { { QStringLiteral("has_team"), false } });
    EXPECT_FALSE(me.onATeam());
    EXPECT_EQ(me.teamRank(), 0) << "leaving the team drops its rank";
}

TEST_F(MyAccountTest, ClearForgetsTheFactsButNotTheDisplayName)
{
    me.heard(prefs,
        { { QStringLiteral("rank"), 3 }, { QStringLiteral("display_name"), QStringLiteral("Ann") },
            { QStringLiteral("bio"), QStringLiteral("hi") } });
    // Clearing waits until the bio is stored; otherwise its absence afterwards would prove
    // nothing.
    waitUntil([&] { return string(MyAccountKeys::bio).has_value(); }, 1000);
    runUntilDone(me.clear(prefs));
    EXPECT_EQ(me.rank(), 0);
    EXPECT_EQ(me.bio(), QString());
    for (const QString &key : { MyAccountKeys::bio, MyAccountKeys::rank, MyAccountKeys::seenRank })
        EXPECT_FALSE(prefs.containsKey(key)) << key.toStdString();
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Ann"));
}
