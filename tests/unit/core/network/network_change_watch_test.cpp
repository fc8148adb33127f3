/*
 * Tests how changes of the network are noticed and acted on, and how a repeating task is paced.
 * Connectivity reports go through a fake service into NetworkChangeWatch, which waits out a
 * debounce and then runs a callback, a client reset and a connection drop, in that order. The
 * transition tracker is tested by itself, by feeding it one set of results after another. Time
 * comes from a VirtualClock that moves only when a test advances it, so the expected moments are
 * exact and nothing really waits.
 */
#include "core/network/network_change_watch.h"
#include "core/network/ptt_network_transition_tracker.h"
#include "core/network/steady_poll.h"

#include "coro_test.h"

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;
using R = ConnectivityResult;

namespace {

class FakeConnectivity : public ConnectivityService
{
public:
    // The answer is an empty list; these tests bring in network states through report() instead.
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override { co_return QList<ConnectivityResult> {}; }
    bool subscribe() override { return canSubscribe; }
    void report(const QList<ConnectivityResult> &results) { Q_EMIT connectivityChanged(results); }
    // Has to be set before the watch is started, because that is when it subscribes.
    bool canSubscribe = true;
};

class WatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each hook only writes its name, so the list shows which steps of a refresh ran and in
        // what order.
        watch.resetClients = [this] { steps << QStringLiteral("reset"); };
        watch.dropConnections = [this] { steps << QStringLiteral("pool"); };
        // This coroutine reads its captures from the lambda object, not from its own frame. It
        // never suspends, so it cannot outlive them.
        watch.start([this]() -> QCoro::Task<std::optional<QString>> {
            steps << QStringLiteral("callback");
            co_return std::nullopt;
        });
    }
    // Counts the last step of a refresh, so a refresh that broke off earlier is not included.
    int refreshes() const { return int(steps.count(QStringLiteral("pool"))); }

    // The watch holds pointers to the clock and the service. They are declared before it so that
    // they are built first and destroyed after it.
    VirtualClock clock;
    FakeConnectivity connectivity;
    NetworkChangeWatch watch { &connectivity, &clock };
    QStringList steps;
};

} // namespace

TEST_F(WatchTest, FirstReportOnlyRecordsAndAChangeRefreshesAfterDebounce)
{
    // The first report is only the state to compare with, so even 5000 ms later nothing has run.
    connectivity.report({ R::wifi });
    clock.advance(5000);
    EXPECT_EQ(refreshes(), 0);
    connectivity.report({ R::ethernet });
    // 599 ms is one short of the 600 ms debounce, and the single step after it completes the wait.
    clock.advance(599);
    EXPECT_EQ(refreshes(), 0);
    clock.advance(1);
    EXPECT_EQ(steps, (QStringList { "callback", "reset", "pool" }));
}

TEST_F(WatchTest, ChangesWithinTheDebounceMakeOneRefresh)
{
    connectivity.report({ R::wifi });
    connectivity.report({ R::wifi, R::ethernet });
    // The third report comes 300 ms after the second, while the debounce is still running, so both
    // changes share one refresh.
    clock.advance(300);
    connectivity.report({ R::ethernet });
    clock.advance(2000);
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(WatchTest, LosingTheNetworkRefreshesNothingButComingBackDoes)
{
    connectivity.report({ R::wifi });
    connectivity.report({ R::none });
    clock.advance(2000);
    EXPECT_EQ(refreshes(), 0);
    // The same wifi as before the loss still counts as a change, because the offline state in
    // between was recorded.
    connectivity.report({ R::wifi });
    clock.advance(600);
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(WatchTest, SameKindsInAnotherOrderAreNoChange)
{
    connectivity.report({ R::wifi, R::ethernet });
    connectivity.report({ R::ethernet, R::wifi });
    clock.advance(2000);
    EXPECT_EQ(refreshes(), 0);
}

TEST_F(WatchTest, FailingCallbackOrResetSkipsOnlyWhatFollows)
{
    // A separate watch is used because its hooks throw. roadChanged() is called directly, so
    // neither a report nor the debounce is involved.
    NetworkChangeWatch other(&connectivity, &clock);
    QStringList seen;
    other.resetClients = [&] {
        seen << QStringLiteral("reset");
        throw StateError(QStringLiteral("reset failed"));
    };
    other.dropConnections = [&] { seen << QStringLiteral("pool"); };
    other.start([&]() -> QCoro::Task<std::optional<QString>> {
        seen << QStringLiteral("callback");
        throw StateError(QStringLiteral("proxy refresh failed"));
        // Never reached, but co_return is what makes this lambda a coroutine. Without it the
        // exception would leave the call itself instead of being stored in the task.
        co_return std::nullopt;
    });
    runUntilDone(other.roadChanged());
    // A failed callback does not prevent the reset, but a failed reset does prevent the drop, so
    // "pool" is missing.
    EXPECT_EQ(seen, (QStringList { "callback", "reset" }));
    // The failure must not leave the watch busy after the refresh has ended.
    EXPECT_FALSE(other.isBusy());
}

TEST(NetworkChangeWatchStart, UnsubscribableServiceLeavesTheWatchSilent)
{
    VirtualClock clock;
    FakeConnectivity connectivity;
    connectivity.canSubscribe = false;
    NetworkChangeWatch watch(&connectivity, &clock);
    int pools = 0;
    watch.dropConnections = [&] { ++pools; };
    watch.resetClients = [] {};
    watch.start([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    EXPECT_FALSE(watch.isSubscribed());
    // With a subscription these two reports would lead to a refresh after 600 ms, well within the
    // 1000 ms that pass.
    connectivity.report({ R::wifi });
    connectivity.report({ R::ethernet });
    clock.advance(1000);
    EXPECT_EQ(pools, 0);
}

TEST(TransitionTracker, SignaturesAndReasons)
{
    // A signature is sorted and free of duplicates, so equal sets compare equal as text. An empty
    // list means no network, and one none among the results outweighs the others.
    EXPECT_EQ(PttNetworkTransitionTracker::signatureFor({}), QStringLiteral("none"));
    EXPECT_EQ(PttNetworkTransitionTracker::signatureFor({ R::wifi, R::none }), QStringLiteral("none"));
    EXPECT_EQ(PttNetworkTransitionTracker::signatureFor({ R::wifi, R::ethernet, R::wifi }), QStringLiteral("ethernet+wifi"));

    PttNetworkTransitionTracker tracker;
    EXPECT_FALSE(tracker.observe({ R::none }, true)); // nothing before
    // The earlier call returned nothing but did record the offline state, so wifi now counts as a
    // recovery and not as a change of transport.
    auto recovered = tracker.observe({ R::wifi }, true);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->reasonCode(), QStringLiteral("network_recovered"));
    auto changed = tracker.observe({ R::ethernet, R::wifi }, true);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->reasonCode(), QStringLiteral("network_transport_changed"));
    EXPECT_EQ(changed->current(), QStringLiteral("ethernet+wifi"));
    auto offline = tracker.observe({ R::none }, true);
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->isOffline());
    EXPECT_EQ(offline->reasonCode(), QStringLiteral("network_offline"));

    // Seen without reporting, the change is still recorded.
    EXPECT_FALSE(tracker.observe({ R::mobile }, false));
    // mobile was recorded by the call before, so there is nothing new to report. Had it been
    // skipped, this would be a recovery from none.
    EXPECT_FALSE(tracker.observe({ R::mobile }, true));
}

namespace {

// A task that takes `durationMs` of virtual time and records when it started.
struct TimedTask
{
    VirtualClock *clock;
    qint64 durationMs = 0;
    QList<qint64> starts {};
    bool fail = false;

    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as the poll can start new runs.
    SteadyPoll::Task task()
    {
        return [this]() -> QCoro::Task<> {
            starts << clock->monotonicMs();
            // Nothing of this object is read after the wait: a run still waiting when the test
            // ends finishes after it is gone.
            const bool failing = fail;
            co_await clock->delay(durationMs);
            if (failing)
                throw StateError(QStringLiteral("poll failed"));
        };
    }
};

} // namespace

TEST(SteadyPollTest, PauseRunsFromTheEndOfACycle)
{
    VirtualClock clock;
    TimedTask work { &clock, 5000 };
    // The arguments are the pause, the task, a gate (none here), whether to run at once, and the
    // clock.
    SteadyPoll poll(3000, work.task(), {}, false, clock);
    poll.start();
    poll.start(); // one poll
    clock.advance(20'000);
    // The pause counts from the end of a run: start at 3000, end at 8000, start again at 11000,
    // and then at 19000. The next would be at 27000, after the test has stopped.
    EXPECT_EQ(work.starts, (QList<qint64> { 3000, 11000, 19000 }));
}

TEST(SteadyPollTest, FailingTaskOrClosedGateKeepsThePollGoing)
{
    VirtualClock clock;
    TimedTask work { &clock, 0 };
    work.fail = true;
    bool gateOpen = false;
    int gateCalls = 0;
    SteadyPoll poll(
        1000, work.task(),
        [&] {
            // The gate is asked in each cycle before the task, so while it is closed the count
            // grows and no start is recorded.
            ++gateCalls;
            return gateOpen;
        },
        true, clock);
    poll.start();
    clock.advance(2500);
    EXPECT_EQ(gateCalls, 3); // at start, 1000, 2000
    EXPECT_TRUE(work.starts.isEmpty());
    gateOpen = true;
    clock.advance(2000);
    // The clock goes from 2500 to 4500. The run at 3000 throws, and the one at 4000 shows that the
    // poll survived it.
    EXPECT_EQ(work.starts, (QList<qint64> { 3000, 4000 }));
    EXPECT_TRUE(poll.isRunning());
}

TEST(SteadyPollTest, StopAndStartDuringACycleGiveOneNextCycle)
{
    for (const bool runAtStart : { false, true }) {
        VirtualClock clock;
        TimedTask work { &clock, 2000 };
        SteadyPoll poll(1000, work.task(), {}, runAtStart, clock);
        poll.start();
        // The first run lasts from 0 to 2000 or from 1000 to 3000, so both moments lie 500 ms
        // after its start.
        clock.advance(runAtStart ? 500 : 1500); // a cycle is in flight
        ASSERT_TRUE(poll.isBusy());
        // Stopping does not interrupt the run in flight, and starting again must neither launch a
        // second one beside it nor begin a second series.
        poll.stop();
        poll.start();
        clock.advance(10'000);
        // The running cycle ends at 2000 (or 3000); the next starts one pause later, then on.
        const qint64 first = runAtStart ? 0 : 1000;
        // Each round takes 2000 ms of work and a 1000 ms pause, which gives 0, 3000, 6000 or 1000,
        // 4000, 7000. A second series would put extra starts in between.
        EXPECT_EQ(work.starts.mid(0, 3), (QList<qint64> { first, first + 3000, first + 6000 })) << runAtStart;
        // The fourth run is in flight at this point as well (9000 to 11000, or 10000 to 12000). It
        // may finish, but no other may follow.
        poll.stop();
        const auto count = work.starts.size();
        clock.advance(10'000);
        EXPECT_EQ(work.starts.size(), count);
    }
}
