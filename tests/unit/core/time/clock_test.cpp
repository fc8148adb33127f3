/*
 * Checks the order in which timers fire, how virtual time moves, and what becomes of callbacks and
 * coroutines still waiting when a clock is destroyed. The virtual clock moves by advance(), so
 * exact milliseconds can be compared; the system clock runs on real time and is judged by flags
 * and shared_ptr counts. Both teardown tests leave waitTwice() suspended and let the clock go out
 * of scope.
 */
#include "core/time/clock.h"

#include <QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelmor;

TEST(VirtualClock, FiresTimersInTimeOrderAndSkipsCancelled)
{
    VirtualClock clock;
    QStringList fired;
    // Scheduled out of time order on purpose. "a" and "b" are both due at 100 and must fire in the
    // order they were scheduled.
    clock.schedule(300, nullptr, [&] { fired << QStringLiteral("c"); });
    clock.schedule(100, nullptr, [&] { fired << QStringLiteral("a"); });
    const auto cancelled = clock.schedule(200, nullptr, [&] { fired << QStringLiteral("x"); });
    clock.schedule(100, nullptr, [&] { fired << QStringLiteral("b"); });
    clock.cancel(cancelled);

    clock.advance(99);
    EXPECT_TRUE(fired.isEmpty());
    // Reaches 100 exactly, so a timer fires at its due time and not one step after it.
    clock.advance(1);
    EXPECT_EQ(fired, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    clock.advance(1000);
    EXPECT_EQ(fired, (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    // 99 + 1 + 1000: the clock ends at the time asked for, not at the last timer's 300.
    EXPECT_EQ(clock.monotonicMs(), 1100);
}

TEST(VirtualClock, TimerSeesItsOwnDueTimeAndDeadContextSkipsIt)
{
    VirtualClock clock;
    qint64 seenAt = -1;
    clock.schedule(250, nullptr, [&] { seenAt = clock.monotonicMs(); });
    auto *context = new QObject;
    bool fired = false;
    clock.schedule(10, context, [&] { fired = true; });
    delete context;
    clock.advance(1000);
    // During one advance to 1000 the clock stops at each due time, so the callback reads 250.
    EXPECT_EQ(seenAt, 250);
    EXPECT_FALSE(fired);
}

TEST(VirtualClock, WallTimeFollowsAdvanceAndCanJumpAlone)
{
    VirtualClock clock(QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    // 90'000 ms is 90 seconds, which takes 8:00:00 to 8:01:30.
    clock.advance(90'000);
    EXPECT_EQ(clock.nowUtc(), QDateTime(QDate(2026, 3, 1), QTime(8, 1, 30), Qt::UTC));
    clock.setWallTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(clock.nowUtc(), QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(clock.monotonicMs(), 90'000);
}

TEST(Ticker, TicksUntilStoppedEvenWhenStoppedFromItsCallback)
{
    VirtualClock clock;
    int ticks = 0;
    // The callback refers to the ticker being constructed, which works because it first runs in
    // advance(). Ticks come at 100, 200 and 300; the remaining 700 ms must add none.
    Ticker ticker(clock, 100, nullptr, [&] {
        if (++ticks == 3)
            ticker.stop();
    });
    clock.advance(1000);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(ticker.isActive());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

namespace {

// The destructor runs when the coroutine's body ends and also when its frame is destroyed in
// mid-wait, so the flag is set either way.
struct SetOnExit
{
    bool &flag;
    ~SetOnExit() { flag = true; }
};

// The frame holds references, so the list and the flag must outlive the clock; the tests declare
// them outside its scope. The clock is still asked for the time after each resume, even one made
// during its own destruction.
QCoro::Task<> waitTwice(Clock &clock, QList<qint64> &resumedAt, bool &frameFreed)
{
    SetOnExit onExit { frameFreed };
    co_await clock.delay(100);
    resumedAt << clock.monotonicMs();
    co_await clock.delay(50);
    resumedAt << clock.monotonicMs();
}

} // namespace

TEST(VirtualClock, GoingAwayResumesWaitingCoroutinesAndDropsPlainTimers)
{
    QList<qint64> resumedAt;
    bool frameFreed = false;
    bool plainFired = false;
    {
        VirtualClock clock;
        clock.schedule(10, nullptr, [&] { plainFired = true; });
        // The returned task is dropped. A QCoro task starts at once and carries on without it, so
        // the coroutine is now waiting for 100.
        waitTwice(clock, resumedAt, frameFreed);
        clock.advance(20);
        // The first timer fired at 10, so the flag is cleared. The next one is due at 30 and still
        // pending when the clock goes at 20.
        plainFired = false;
        clock.schedule(10, nullptr, [&] { plainFired = true; });
    }
    EXPECT_EQ(resumedAt, (QList<qint64> { 100, 150 })) << "each resume sees its due time";
    EXPECT_TRUE(frameFreed);
    EXPECT_FALSE(plainFired);
}

TEST(SystemClock, OwnsItsTimersAndRunsOutWaitingCoroutinesWhenItGoes)
{
    // Each token is held here and copied into one callback, so a count of 1 means that the
    // callback has been destroyed.
    const auto firedToken = std::make_shared<int>();
    const auto cancelledToken = std::make_shared<int>();
    const auto pendingToken = std::make_shared<int>();
    bool pendingFired = false;
    QList<qint64> resumedAt;
    bool frameFreed = false;
    {
        SystemClock clock;
        bool fired = false;
        clock.schedule(0, nullptr, [&fired, firedToken] { fired = true; });
        clock.cancel(clock.schedule(0, nullptr, [cancelledToken] {}));
        EXPECT_EQ(cancelledToken.use_count(), 1) << "a cancelled timer goes at once, with its callback";
        ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
        EXPECT_EQ(firedToken.use_count(), 1) << "a fired timer goes once its callback has run";

        // A minute is far longer than the test runs, so this timer is still pending at the end of
        // the scope.
        clock.schedule(60'000, nullptr, [&pendingFired, pendingToken] { pendingFired = true; });
        waitTwice(clock, resumedAt, frameFreed);
    }
    EXPECT_EQ(pendingToken.use_count(), 1) << "timers still pending go with the clock";
    EXPECT_FALSE(pendingFired);
    // Just the number of resumes is checked, as the times depend on the real clock.
    EXPECT_EQ(resumedAt.size(), 2);
    EXPECT_TRUE(frameFreed);
}
