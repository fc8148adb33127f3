/*
 * Checks that a state holder works through its events one at a time, on a virtual clock, and emits
 * only states that differ from the last. Counter reads the state, waits and then adds, so an event
 * let in during the wait would work from an old value and spoil the sum. Tests add events, advance
 * the clock and compare the result; others make a handler fail, close or destroy the holder, or
 * wait for a matching state.
 */
#include "core/state/state_holder.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {
struct Add
{
    int amount;
    qint64 workMs;
};

// Adds after a pause, so overlapping events would interleave if the queue let them.
class Counter final : public StateHolder<int, Add>
{
public:
    explicit Counter(Clock &clock)
        : StateHolder(0)
        , clock(clock)
    { }
    Clock &clock;
    QList<int> order;

protected:
    QCoro::Task<> onEvent(Add event) override
    {
        const int before = state();
        co_await clock.delay(event.workMs);
        // Thrown after the wait but before order and state are touched, so a failed event leaves
        // both as they were.
        if (event.amount < 0)
            throw ArgumentError(QStringLiteral("negative"));
        // Noted even when the state stays the same, so order shows events that listeners never
        // hear of.
        order << event.amount;
        emitState(before + event.amount);
    }
};
} // namespace

TEST(StateHolder, HandlesEventsOneAtATimeInOrderAndSkipsRepeats)
{
    VirtualClock clock;
    Counter counter(clock);
    QList<int> seen;
    QObject context;
    counter.listen(&context, [&](const int &s) { seen << s; });

    counter.add({ 1, 300 }); // slow first event
    counter.add({ 0, 10 }); // same state again: not emitted
    counter.add({ 2, 10 });
    clock.advance(1000);
    EXPECT_EQ(counter.order, (QList<int> { 1, 0, 2 }));
    EXPECT_EQ(seen, (QList<int> { 1, 3 }));
    EXPECT_TRUE(counter.isIdle());
}

TEST(StateHolder, AFailingHandlerIsReportedAndTheQueueGoesOn)
{
    VirtualClock clock;
    Counter counter(clock);
    int reports = 0;
    GuardedZone::setHandler([&](std::exception_ptr, const QStringList &, const QString &) { ++reports; });
    counter.add({ -1, 10 });
    counter.add({ 5, 10 });
    clock.advance(100);
    // The handler refers to the local reports, so it has to be removed before this test returns.
    GuardedZone::setHandler({});
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(counter.state(), 5);
}

TEST(StateHolder, NothingIsEmittedOrHandledAfterClose)
{
    VirtualClock clock;
    Counter counter(clock);
    counter.add({ 1, 100 });
    counter.add({ 2, 100 });
    // Closed while the first event is in its 100 ms wait and the second is queued. Neither changes
    // the state, and the event added afterwards is ignored.
    counter.close();
    clock.advance(1000);
    counter.add({ 3, 0 });
    clock.advance(10);
    EXPECT_EQ(counter.state(), 0);
    EXPECT_TRUE(counter.isClosed());
}

namespace {
// Awaits a state on a holder, keeping what the wait ended with.
struct Awaited
{
    std::optional<int> state;
    bool failed = false;
    bool done = false;
};

// Runs detached and reports through out, which must therefore outlive the wait. A StateError
// becomes failed, and done is set either way.
QCoro::Task<> awaitState(Counter *counter, std::function<bool(const int &)> accept, Awaited *out)
{
    try {
        out->state = co_await counter->nextStateWhere(std::move(accept));
    } catch (const StateError &) {
        out->failed = true;
    }
    out->done = true;
}
} // namespace

TEST(StateHolder, NextStateWhereWaitsForTheFirstMatchingStateFromNowOn)
{
    VirtualClock clock;
    Counter counter(clock);
    counter.add({ 4, 10 });
    clock.advance(10);
    ASSERT_EQ(counter.state(), 4);

    // The current state already matches, but only a later one counts; 5 and 7 pass, 10 is taken.
    Awaited even;
    startDetached(awaitState(
        &counter, [](const int &s) { return s % 2 == 0; }, &even));
    EXPECT_FALSE(even.done);
    counter.add({ 1, 10 });
    counter.add({ 2, 10 });
    counter.add({ 3, 10 });
    // Brings the state to 12, which is even as well, but the wait has already ended with 10.
    counter.add({ 2, 10 });
    clock.advance(100);
    ASSERT_TRUE(even.done);
    EXPECT_EQ(even.state, 10);
    EXPECT_FALSE(even.failed);

    // Once done, later states do not touch the finished wait.
    counter.add({ 2, 10 });
    clock.advance(10);
    EXPECT_EQ(even.state, 10);
}

TEST(StateHolder, NextStateWhereFailsWhenTheHolderEnds)
{
    VirtualClock clock;
    // Declared outside the blocks because the waits still write to them while a holder is closed
    // or destroyed.
    Awaited closedWait, destroyedWait, alreadyClosed;
    {
        Counter counter(clock);
        startDetached(awaitState(
            &counter, [](const int &s) { return s > 100; }, &closedWait));
        counter.add({ 1, 10 });
        clock.advance(10);
        EXPECT_FALSE(closedWait.done);
        counter.close();
        EXPECT_TRUE(closedWait.failed);

        startDetached(awaitState(
            &counter, [](const int &) { return true; }, &alreadyClosed));
        // A closed holder fails the wait at once, even with a condition that accepts any state.
        EXPECT_TRUE(alreadyClosed.failed);
    }
    {
        auto counter = std::make_unique<Counter>(clock);
        startDetached(awaitState(
            counter.get(), [](const int &) { return true; }, &destroyedWait));
        counter.reset();
        EXPECT_TRUE(destroyedWait.done);
        EXPECT_TRUE(destroyedWait.failed);
    }
    EXPECT_FALSE(closedWait.state || destroyedWait.state || alreadyClosed.state);
}
