/*
 * Checks an SOS countdown kept in the preferences: the first deadline stays in force until it is
 * cleared, and a record with unreadable times is no countdown. The store tests share the fixture's
 * preferences and clock and write the keys directly where they need a broken record. The
 * arithmetic of the remaining time is tested alone, with fixed times.
 */
#include "core/sos/sos_countdown_store.h"

#include "prefs_fixture.h"

using namespace zelmor;

namespace {
class SosCountdownStoreTest : public zelmor::testing::PrefsFixture
{
protected:
    SosCountdownStore store { prefs, clock };
};
} // namespace

TEST_F(SosCountdownStoreTest, KeepsTheFirstDeadlineAcrossCallsUntilCleared)
{
    EXPECT_FALSE(store.readActive().has_value());
    const auto first = zelmor::testing::runUntilDone(store.ensureActive(10'000));
    EXPECT_EQ(first.started, clock.nowUtc());
    EXPECT_EQ(first.deadline, clock.nowUtc().addSecs(10));
    clock.advance(3'000);
    // Asking for 60 seconds while a 10-second countdown runs returns the first one unchanged, so
    // repeated calls cannot push the deadline back.
    EXPECT_EQ(zelmor::testing::runUntilDone(store.ensureActive(60'000)), first);
    // A fresh store (as after a restart) reads the same countdown, also once it has run out.
    clock.advance(60'000);
    EXPECT_EQ(SosCountdownStore(prefs, clock).readActive(), first);

    zelmor::testing::runUntilDone(store.clear());
    EXPECT_FALSE(store.readActive().has_value());
    EXPECT_FALSE(string(SosCountdownStore::deadlineKey).has_value());
}

TEST_F(SosCountdownStoreTest, AnActiveFlagWithoutReadableTimesIsNoCountdown)
{
    setBool(SosCountdownStore::activeKey, true);
    setString(SosCountdownStore::startedKey, QStringLiteral("2026-01-15T12:00:00Z"));
    setString(SosCountdownStore::deadlineKey, QStringLiteral("soon"));
    EXPECT_FALSE(store.readActive().has_value());
    // Converted to UTC on reading: 12:00:10 at +01:00 is 11:00:10 UTC. That lies before the stored
    // start, yet it still counts as a countdown.
    setString(SosCountdownStore::deadlineKey, QStringLiteral("2026-01-15T12:00:10+01:00"));
    ASSERT_TRUE(store.readActive().has_value());
    EXPECT_EQ(store.readActive()->deadline.timeSpec(), Qt::UTC);
    setBool(SosCountdownStore::activeKey, false);
    EXPECT_FALSE(store.readActive().has_value());
}

TEST(SosCountdownState, RemainingSecondsRoundUpAndTheDeadlineItselfIsExpired)
{
    const QDateTime deadline(QDate(2026, 1, 15), QTime(12, 0, 10), Qt::UTC);
    const SosCountdownState state { deadline, deadline.addSecs(-10) };
    // Part seconds round up: 1 ms and 1000 ms left both give 1, and 1001 ms gives 2. Past the
    // deadline the value stays 0 and does not turn negative.
    EXPECT_EQ(state.remainingSeconds(deadline.addMSecs(-1)), 1);
    EXPECT_EQ(state.remainingSeconds(deadline.addMSecs(-1000)), 1);
    EXPECT_EQ(state.remainingSeconds(deadline.addMSecs(-1001)), 2);
    EXPECT_EQ(state.remainingSeconds(deadline), 0);
    EXPECT_EQ(state.remainingSeconds(deadline.addSecs(5)), 0);
    EXPECT_TRUE(state.isExpired(deadline));
    EXPECT_FALSE(state.isExpired(deadline.addMSecs(-1)));
}
