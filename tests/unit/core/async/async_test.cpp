/*
 * Checks the helpers for asynchronous work: a time limit, runs shared between callers, errors of
 * detached tasks, and guards tied to an owner's life. Tasks sleep on a virtual clock that moves
 * when a test advances it, so every deadline is met to the millisecond without real waiting.
 */
#include "core/async/async.h"

#include "coro_test.h"

#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::begin;

namespace {
// The counter goes up before the first suspension, so it counts runs begun and not runs finished.
QCoro::Task<int> answerAfter(Clock &clock, qint64 ms, int value, int *started = nullptr)
{
    if (started)
        ++*started;
    co_await clock.delay(ms);
    co_return value;
}

// The error comes after the delay, so it is raised when the caller already holds the task.
QCoro::Task<int> failAfter(Clock &clock, qint64 ms)
{
    co_await clock.delay(ms);
    throw StateError(QStringLiteral("broken"));
}
} // namespace

TEST(WithTimeout, RacesTheWorkWithoutCancellingIt)
{
    VirtualClock clock;
    auto work = Shared<int>::start(answerAfter(clock, 5000, 7));
    auto limited = begin(withTimeout(work, 3000, clock));
    // One millisecond short of the 3000 limit nothing is decided; the next one brings the timeout.
    clock.advance(2999);
    EXPECT_FALSE(limited.isDone());
    clock.advance(1);
    ASSERT_TRUE(limited.isDone());
    EXPECT_THROW(limited.result(), TimeoutException);

    // The work goes on and can still be awaited by someone else.
    auto late = begin([](Shared<int> w) -> QCoro::Task<int> { co_return co_await w; }(work));
    // 3000 and 2000 make the 5000 the work needs, so the run that timed out for one caller still
    // answers 7 to another.
    clock.advance(2000);
    ASSERT_TRUE(late.isDone());
    EXPECT_EQ(late.result(), 7);
}

TEST(WithTimeout, AnswersInTimePassesValuesAndErrorsThrough)
{
    VirtualClock clock;
    auto inTime = begin(withTimeout(answerAfter(clock, 100, 42), 3000, clock));
    auto failing = begin(withTimeout(failAfter(clock, 100), 3000, clock));
    clock.advance(100);
    EXPECT_EQ(inTime.result(), 42);
    EXPECT_THROW(failing.result(), StateError);
    EXPECT_EQ(clock.pendingTimers(), 0) << "the limit's timer is cancelled once the work answered";
}

TEST(SingleFlight, ConcurrentCallersShareOneRunAndALaterCallStartsAnew)
{
    VirtualClock clock;
    SingleFlight<int> flight;
    int started = 0;
    // The value is worked out before the counter rises, so the first run answers 1 and the second
    // 2, which shows whose run a caller got.
    auto start = [&] { return answerAfter(clock, 100, started + 1, &started); };
    auto a = flight.run(start);
    auto b = flight.run(start);
    EXPECT_TRUE(flight.isRunning());
    clock.advance(100);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(a.result(), 1);
    EXPECT_EQ(b.result(), 1);
    EXPECT_FALSE(flight.isRunning());

    auto c = flight.run(start);
    clock.advance(100);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(c.result(), 2);
}

TEST(SingleFlightMap, OneRunPerKey)
{
    VirtualClock clock;
    SingleFlightMap<QString, int> flights;
    int started = 0;
    auto x1 = flights.run(QStringLiteral("x"), [&] { return answerAfter(clock, 10, 1, &started); });
    // A run of its own would answer 2; getting 1 shows that this caller joined the run already
    // going for x.
    auto x2 = flights.run(QStringLiteral("x"), [&] { return answerAfter(clock, 10, 2, &started); });
    auto y = flights.run(QStringLiteral("y"), [&] { return answerAfter(clock, 10, 3, &started); });
    clock.advance(10);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(x2.result(), 1);
    EXPECT_EQ(y.result(), 3);
    EXPECT_FALSE(flights.isRunning(QStringLiteral("x")));
}

TEST(StartDetached, EscapingErrorsReachTheZoneHandlerWithTheirOrigin)
{
    VirtualClock clock;
    QString seenOrigin, seenText;
    int stackLines = 0;
    // The handler writes to this test's local variables by reference, so it has to be replaced
    // before they go out of scope.
    GuardedZone::setHandler([&](std::exception_ptr error, const QStringList &stack, const QString &origin) {
        seenOrigin = origin;
        seenText = errorText(error);
        stackLines = int(stack.size());
    });
    startDetached(failAfter(clock, 50), QStringLiteral("audio_warmup"));
    EXPECT_TRUE(seenOrigin.isEmpty());
    clock.advance(50);
    GuardedZone::setHandler({});
    EXPECT_EQ(seenOrigin, QStringLiteral("audio_warmup"));
    EXPECT_EQ(seenText, QStringLiteral("Bad state: broken"));
    EXPECT_GT(stackLines, 0);
}

TEST(Lifetime, GuardsEndWithTheOwnerOrOnInvalidate)
{
    auto owner = std::make_unique<Lifetime>();
    auto first = owner->guard();
    // Invalidating ends the guards already handed out, but one taken afterwards holds until the
    // owner is destroyed.
    owner->invalidate();
    auto second = owner->guard();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    owner.reset();
    EXPECT_FALSE(second);
}
