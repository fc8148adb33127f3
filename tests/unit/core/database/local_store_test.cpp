/*
 * Tests how LocalStore opens the database once for all its callers and how its timed helper
 * reports slow work. Openers that count their calls show that success and failure are both
 * remembered, and virtual clocks make the durations exact, so no test waits in real time. The
 * trace is read back through a log capture on the store's category.
 */
#include "core/database/local_store.h"

#include "coro_test.h"
#include "database_test_support.h"
#include "log_capture.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Asks for the process clock when it runs, so a ScopedClock must be installed before the action
// starts for the test to control the wait.
QCoro::Task<int> answerAfter(qint64 ms, int value)
{
    co_await Clock::instance().delay(ms);
    co_return value;
}

// Waits on a clock of its own, not the process clock.
QCoro::Task<int> answerOn(VirtualClock *clock, qint64 ms, int value)
{
    co_await clock->delay(ms);
    co_return value;
}

// Fails only after the wait, so the failing run has a length that can be traced.
QCoro::Task<int> failAfter(qint64 ms)
{
    co_await Clock::instance().delay(ms);
    throw StateError(QStringLiteral("disk gone"));
}

} // namespace

TEST(LocalStore, CallersShareOneOpenOfTheInMemoryDatabase)
{
    int opens = 0;
    LocalStore store([&opens]() -> QCoro::Task<std::shared_ptr<LocalDatabase>> {
        ++opens;
        return openDesktopStore();
    });
    // Building a store opens nothing; the first warmUp or database call does.
    EXPECT_FALSE(store.isOpenStarted());
    store.warmUp();
    // Both calls are made before either is awaited, so they may meet an open still in progress and
    // must join it instead of starting another.
    auto first = begin(store.database());
    auto second = begin(store.database());
    auto db = runUntilDone(first);
    EXPECT_EQ(runUntilDone(second), db);
    EXPECT_EQ(runUntilDone(store.database()), db);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(db->path(), QStringLiteral(":memory:"));
}

TEST(LocalStore, EveryLaunchStartsEmpty)
{
    LocalStore firstRun;
    auto db = runUntilDone(firstRun.database());
    runUntilDone(db->execute(
        QStringLiteral("INSERT INTO channels (name, created_at, updated_at) VALUES (?, ?, ?)"), { QStringLiteral("Alpha"), 1, 1 }));
    runUntilDone(db->execute(QStringLiteral("INSERT INTO notices (uniqueId, title, description, received_at) VALUES (?, ?, ?, ?)"),
        { QStringLiteral("n1"), QStringLiteral("t"), QStringLiteral("d"), 1 }));

    // The first store is still alive here. An in-memory SQLite database belongs to its own
    // connection, so the second store must see neither the channel nor the notice.
    LocalStore nextRun;
    auto next = runUntilDone(nextRun.database());
    EXPECT_TRUE(onWorker<QStringList>(next, [](SqliteConnection &c) { return dumpRows(c); }).isEmpty());
}

TEST(LocalStore, AFailedOpenIsRememberedAndWarmUpSwallowsIt)
{
    int opens = 0;
    LocalStore store([&opens]() -> QCoro::Task<std::shared_ptr<LocalDatabase>> {
        ++opens;
        // The inner lambda is a coroutine, so the exception is stored in the returned task and
        // appears when that is awaited. The co_return after the throw is never reached but is what
        // makes the lambda a coroutine.
        return []() -> QCoro::Task<std::shared_ptr<LocalDatabase>> {
            throw DatabaseException(QStringLiteral("unable to open database file"), 14);
            co_return std::shared_ptr<LocalDatabase>();
        }();
    });
    store.warmUp();
    // The open has already failed through warmUp without an exception leaving it. Both later calls
    // still get the error, and the opener is not run again.
    EXPECT_THROW(runUntilDone(store.database()), DatabaseException);
    EXPECT_THROW(runUntilDone(store.database()), DatabaseException);
    EXPECT_EQ(opens, 1) << "no retry";
}

TEST(LocalStore, TimedTracesRunsOver2000MsAndPassesResultsThrough)
{
    struct Case
    {
        const char *name;
        qint64 ms;
        bool fails;
        QStringList trace;
    };
    const std::vector<Case> cases = {
        { "fast answer", 1999, false, {} },
        { "exactly the limit", 2000, false, {} },
        { "slow answer", 2001, false, { QStringLiteral("replacing the channel list took 2001ms") } },
        { "slow failure", 2500, true, { QStringLiteral("replacing the channel list took 2500ms") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScopedClock installed(clock);
        LogCapture trace("ZelmorStore");
        const qint64 ms = c.ms;
        // The two lambdas have different types, so each is wrapped in the same std::function type
        // to let the conditional choose between them.
        std::function<QCoro::Task<int>()> action = c.fails ? std::function<QCoro::Task<int>()>([ms] { return failAfter(ms); })
                                                           : std::function<QCoro::Task<int>()>([ms] { return answerAfter(ms, 7); });
        auto run = begin(LocalStore::timed<int>(QStringLiteral("replacing the channel list"), std::move(action)));
        // Stopping 1 ms short and then adding it pins the end of the run. For the slow answer
        // nothing is finished at 2000 ms, and at 2001 ms the result and the trace are there.
        clock.advance(c.ms - 1);
        EXPECT_FALSE(run.isDone());
        clock.advance(1);
        ASSERT_TRUE(run.isDone());
        if (c.fails)
            EXPECT_THROW(run.result(), StateError);
        else
            EXPECT_EQ(run.result(), 7);
        // A run of exactly 2000 ms leaves no line, so the limit itself still counts as fast. The
        // failing run is traced like a slow answer and its exception still reaches the caller.
        EXPECT_EQ(trace.lines(), c.trace);
    }
}

// A store open started under a test's clock may end after that clock is gone.
TEST(LocalStore, TimedEndsQuietlyWhenTheClockItStartedOnIsGone)
{
    LogCapture trace("ZelmorStore");
    // Two clocks are needed: this one drives the action and outlives it, while the other is the
    // process clock on which timed begins to measure.
    VirtualClock work;
    auto started = std::make_unique<VirtualClock>();
    auto installed = std::make_unique<ScopedClock>(*started);
    std::function<QCoro::Task<int>()> action = [&work] { return answerOn(&work, 5000, 7); };
    auto run = begin(LocalStore::timed<int>(QStringLiteral("opening the store"), std::move(action)));
    // The installation goes first because it refers to the clock; the other order would leave a
    // destroyed clock installed for a moment.
    installed.reset();
    started.reset();
    // 5000 ms is well over the limit, so the missing trace comes from the change of clock and not
    // from a short run.
    work.advance(5000);
    ASSERT_TRUE(run.isDone());
    EXPECT_EQ(run.result(), 7);
    EXPECT_TRUE(trace.lines().isEmpty()) << "a time across two clocks is not traced";
}
