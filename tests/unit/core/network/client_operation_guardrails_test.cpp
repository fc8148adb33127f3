/*
 * Pins the limits that pace reconnects, media retries and location sends, and that decide when
 * connectivity counts as low. The tests record events on a guard, move a virtual clock and read
 * back the quality, the decisions and a snapshot. The kinds of event share one quality state: low
 * connectivity caused by socket failures also tightens the reconnect and media limits and
 * stretches the location interval. Asking for the quality or for a decision can itself change that
 * state, so the order of calls within a test matters.
 */
#include "core/network/client_operation_guardrails.h"

#include <gtest/gtest.h>

using namespace zelmor;
using Quality = ClientConnectivityQuality;

namespace {

struct Guardrails : ::testing::Test
{
    // Declared before the guard, which is built with it: members are initialised in this order.
    VirtualClock clock;
    ClientOperationGuardrails guard { clock };

    // Records attempts one second apart and leaves the clock one second after the last, so 8
    // attempts lie at 0 to 7 s and the time is then 8 s.
    void reconnects(int count)
    {
        for (int i = 0; i < count; ++i) {
            guard.recordReconnectScheduled();
            clock.advance(1'000);
        }
    }
};

} // namespace

// The delay starts at 2 s and doubles up to a ceiling of 15 s online and 20 s in low connectivity.
// Attempt 4 would be 16 s, so it is cut to 15 s online but kept when low. Attempts of zero or less
// do not wait, and a very large number stays at the ceiling.
TEST(GuardrailBackoff, DelayForAttempt)
{
    struct Case
    {
        int attempt;
        bool low;
        qint64 delayMs;
    };
    const Case cases[] = {
        { -1, false, 0 },
        { 0, true, 0 },
        { 1, false, 2'000 },
        { 2, false, 4'000 },
        { 3, false, 8'000 },
        { 4, false, 15'000 },
        { 4, true, 16'000 },
        { 5, false, 15'000 },
        { 5, true, 20'000 },
        { 40, true, 20'000 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClientOperationGuardrails::reconnectDelayForAttempt(c.attempt, c.low), c.delayMs)
            << "attempt " << c.attempt << (c.low ? " low" : "");
}

TEST_F(Guardrails, ThirdSocketFailureWithin45sMarksLowWithItsReason)
{
    struct Case
    {
        bool thirdTimedOut;
        const char *reason;
    };
    // The first failure is a timeout in both rows, so the expected reason shows that the failure
    // that tips the balance names it, not the first one.
    for (const Case c : { Case { false, "socket_request_failed" }, Case { true, "socket_request_timeout" } }) {
        // Each row needs a new guard, as the previous one is already low. The clock is shared and
        // simply runs on.
        ClientOperationGuardrails g(clock);
        g.recordSocketRequestFailed(true);
        clock.advance(20'000);
        g.recordSocketRequestFailed(false);
        EXPECT_EQ(g.quality(), Quality::online) << "two failures are not enough";
        clock.advance(25'000); // the first is now exactly 45 s old and still counts
        g.recordSocketRequestFailed(c.thirdTimedOut);
        EXPECT_EQ(g.quality(), Quality::lowConnectivity);
        const auto snap = g.snapshot();
        EXPECT_EQ(snap.lowConnectivityReason, QString::fromLatin1(c.reason));
        EXPECT_EQ(snap.socketRequestFailures, 3);
        // The first failure is always a timeout and the second never, so the total is 1, or 2 when
        // the third is one as well.
        EXPECT_EQ(snap.socketRequestTimeouts, c.thirdTimedOut ? 2 : 1);
        EXPECT_EQ(snap.lowConnectivityAt, clock.nowUtc());
    }
}

TEST_F(Guardrails, FailuresOlderThanTheWindowDoNotAddUp)
{
    guard.recordDisconnect();
    guard.recordDisconnect();
    // One millisecond past the 45 s window, the counterpart of the test above where exactly 45 s
    // still counts. Both earlier disconnects drop out, and three new ones are needed.
    clock.advance(45'001);
    guard.recordDisconnect();
    EXPECT_EQ(guard.quality(), Quality::online);
    guard.recordDisconnect();
    EXPECT_EQ(guard.quality(), Quality::online);
    guard.recordDisconnect();
    EXPECT_EQ(guard.quality(), Quality::lowConnectivity);
    EXPECT_EQ(guard.snapshot().lowConnectivityReason, QStringLiteral("socket_disconnected"));
}

TEST_F(Guardrails, LowConnectivityLiftsAfter120sAndForgetsSocketFailures)
{
    for (int i = 0; i < 3; ++i)
        guard.recordDisconnect();
    ASSERT_EQ(guard.quality(), Quality::lowConnectivity);
    clock.advance(119'000);
    EXPECT_EQ(guard.quality(), Quality::lowConnectivity);
    // Completes 120 s since the marking; the return happens at exactly that age, not after it.
    clock.advance(1'000);
    EXPECT_EQ(guard.quality(), Quality::online);
    // The failures were forgotten: one more does not mark again at once.
    guard.recordDisconnect();
    EXPECT_EQ(guard.quality(), Quality::online);
    // The snapshot keeps the history of the last marking.
    EXPECT_EQ(guard.snapshot().lowConnectivityReason, QStringLiteral("socket_disconnected"));
}

// The number of recent attempts serves as the attempt number for the delay. From 8 attempts
// online, or 5 in low connectivity, the delay is fixed at 20 s and reported as capped.
TEST_F(Guardrails, ReconnectDecisionsByRecentAttempts)
{
    struct Case
    {
        int recent;
        bool low;
        const char *reason;
        qint64 delayMs;
    };
    const Case cases[] = {
        { 0, false, "reconnect_now", 0 },
        { 1, false, "reconnect_backoff_active", 2'000 },
        { 7, false, "reconnect_backoff_active", 15'000 },
        { 8, false, "reconnect_backoff_capped", 20'000 },
        { 4, true, "reconnect_backoff_active", 16'000 },
        { 5, true, "reconnect_backoff_capped", 20'000 },
    };
    for (const auto &c : cases) {
        VirtualClock local;
        ClientOperationGuardrails g(local);
        // Three disconnects are the shortest way into low connectivity.
        if (c.low) {
            for (int i = 0; i < 3; ++i)
                g.recordDisconnect();
        }
        for (int i = 0; i < c.recent; ++i)
            g.recordReconnectScheduled();
        const auto decision = g.reconnectDecision();
        SCOPED_TRACE(::testing::Message() << c.recent << (c.low ? " low" : ""));
        // Reaching the limit never forbids a reconnect, it only makes it wait.
        EXPECT_TRUE(decision.allowed);
        EXPECT_EQ(decision.reasonCode, QString::fromLatin1(c.reason));
        EXPECT_EQ(decision.delayMs, c.delayMs);
        EXPECT_EQ(decision.cooldownMs, 10'000);
        const bool capped = decision.reasonCode == QLatin1String("reconnect_backoff_capped");
        EXPECT_EQ(g.snapshot().reconnectLimitHits, capped ? 1 : 0);
        // Hitting the cap marks low connectivity by itself. In the row that was already low, the
        // reason changes from the disconnects to the attempt limit.
        if (capped) {
            EXPECT_EQ(g.quality(), Quality::lowConnectivity);
            EXPECT_EQ(g.snapshot().lowConnectivityReason, QStringLiteral("reconnect_attempt_limit"));
        }
    }
}

TEST_F(Guardrails, ReconnectsOlderThan120sNoLongerCount)
{
    reconnects(8); // at 0 s … 7 s
    clock.advance(120'000 - 8'000); // the first is exactly 120 s old
    // An attempt exactly 120 s old still counts, so all 8 are there and the online limit is met.
    EXPECT_EQ(guard.reconnectDecision().reasonCode, QStringLiteral("reconnect_backoff_capped"));
    // The cap marked low connectivity; in low connectivity the limit is 5.
    clock.advance(4'000); // the first four are older than 120 s; four remain
    const auto decision = guard.reconnectDecision();
    EXPECT_EQ(decision.reasonCode, QStringLiteral("reconnect_backoff_active"));
    // Four attempts are below the low limit of 5, and attempt 4 in low connectivity gives 16 s,
    // where online it would be 15 s.
    EXPECT_EQ(decision.delayMs, 16'000);
    EXPECT_EQ(guard.snapshot().reconnectAttemptsInWindow, 4);
    // A successful reconnect both lifts low connectivity and empties the attempt history, so the
    // next decision starts from zero.
    guard.recordReconnectSucceeded();
    EXPECT_EQ(guard.quality(), Quality::online);
    EXPECT_EQ(guard.reconnectDecision().reasonCode, QStringLiteral("reconnect_now"));
}

TEST_F(Guardrails, MediaRetriesArePacedAfterRepeatedFailures)
{
    const QString key = QString::fromLatin1(ClientOperationGuardrails::produceAudioKey);
    guard.recordMediaFailure(key, MediaFailureKind::producer);
    guard.recordMediaFailure(key, MediaFailureKind::producer);
    EXPECT_EQ(guard.mediaAttemptDecision(key).reasonCode, QStringLiteral("media_attempt_allowed")) << "2 of 3 while online";
    EXPECT_EQ(guard.mediaAttemptDecision(QStringLiteral("consumer-7")).delayMs, 0) << "keys count apart";

    // The same two failures are paced in low connectivity (limit 2).
    for (int i = 0; i < 3; ++i)
        guard.recordDisconnect();
    // Nothing new has failed for this key; only the limit fell from 3 to 2. The attempt stays
    // allowed but has to wait 3 s.
    auto paced = guard.mediaAttemptDecision(key);
    EXPECT_TRUE(paced.allowed);
    EXPECT_EQ(paced.reasonCode, QStringLiteral("media_retry_paced"));
    EXPECT_EQ(paced.delayMs, 3'000);
    // Pacing an attempt also replaces the reason left by the disconnects.
    EXPECT_EQ(guard.snapshot().lowConnectivityReason, QStringLiteral("media_retry_guardrail"));
    EXPECT_EQ(guard.snapshot().pacedMediaAttempts, 1);

    // Failures 60 s old no longer count.
    clock.advance(60'000);
    // Low connectivity still holds after 60 s, so the limit is still 2 and only the age of the
    // failures can explain the result. Here the exact edge is already outside, unlike the 45 s and
    // 120 s windows.
    EXPECT_EQ(guard.mediaAttemptDecision(key).reasonCode, QStringLiteral("media_attempt_allowed"));
}

TEST_F(Guardrails, ThirdMediaFailureOfOneKeyMarksLowAndSuccessClearsIt)
{
    const QString key = QStringLiteral("consumer-1");
    guard.recordMediaFailure(key, MediaFailureKind::consumer);
    guard.recordMediaFailure(QStringLiteral("consumer-2"), MediaFailureKind::consumer);
    guard.recordMediaFailure(key, MediaFailureKind::consumer);
    // Three consumer failures so far, but only two for this key: the limit is counted per key.
    EXPECT_EQ(guard.quality(), Quality::online);
    guard.recordMediaFailure(key, MediaFailureKind::consumer);
    EXPECT_EQ(guard.quality(), Quality::lowConnectivity);
    EXPECT_EQ(guard.snapshot().lowConnectivityReason, QStringLiteral("media_retry_failure"));
    // The snapshot total covers all keys: three for consumer-1 and one for consumer-2.
    EXPECT_EQ(guard.snapshot().consumerFailures, 4);
    EXPECT_EQ(guard.snapshot().producerFailures, 0);

    guard.recordMediaSuccess(key);
    EXPECT_EQ(guard.quality(), Quality::online);
    EXPECT_EQ(guard.mediaAttemptDecision(key).reasonCode, QStringLiteral("media_attempt_allowed"));
}

// The time needed is the longer of the requested interval and a minimum of 15 s online or 60 s
// when low. A request for 5 s is thus refused after 10 s, while a request for 30 s is held to its
// own 30 s.
TEST_F(Guardrails, LocationCadence)
{
    struct Case
    {
        bool low;
        qint64 sinceMs;
        qint64 intervalMs;
        bool allowed;
    };
    const Case cases[] = {
        { false, 10'000, 5'000, false },
        { false, 15'000, 5'000, true },
        { false, 29'999, 30'000, false },
        { false, 30'000, 30'000, true },
        { true, 59'999, 5'000, false },
        { true, 60'000, 5'000, true },
    };
    for (const auto &c : cases) {
        VirtualClock local;
        ClientOperationGuardrails g(local);
        EXPECT_EQ(g.locationDecision(c.intervalMs).reasonCode, QStringLiteral("location_allowed")) << "nothing sent yet";
        g.recordLocationSent();
        if (c.low) {
            for (int i = 0; i < 3; ++i)
                g.recordDisconnect();
        }
        // At most 60 s pass, so a guard marked low above has not yet returned to online by itself.
        local.advance(c.sinceMs);
        const auto decision = g.locationDecision(c.intervalMs);
        SCOPED_TRACE(::testing::Message() << c.sinceMs << " ms since, interval " << c.intervalMs << (c.low ? " low" : ""));
        EXPECT_EQ(decision.allowed, c.allowed);
        EXPECT_EQ(decision.reasonCode, c.allowed ? QStringLiteral("location_allowed") : QStringLiteral("location_cadence_guardrail"));
        // A refusal gives no waiting time; the delay is 0 in both outcomes.
        EXPECT_EQ(decision.delayMs, 0);
    }
}

TEST_F(Guardrails, NetworkChangeBringsOnlineBackAndEmptiesEveryHistory)
{
    // Fills all three histories first: reconnects, media failures and disconnects.
    reconnects(3);
    guard.recordMediaFailure(QStringLiteral("k"), MediaFailureKind::consumer);
    guard.recordMediaFailure(QStringLiteral("k"), MediaFailureKind::consumer);
    for (int i = 0; i < 3; ++i)
        guard.recordDisconnect();
    ASSERT_EQ(guard.quality(), Quality::lowConnectivity);

    guard.recordNetworkChanged();
    EXPECT_EQ(guard.quality(), Quality::online);
    EXPECT_EQ(guard.snapshot().reconnectAttemptsInWindow, 0);
    EXPECT_EQ(guard.reconnectDecision().reasonCode, QStringLiteral("reconnect_now"));
    // Would be the third failure of this key if the two earlier ones still counted.
    guard.recordMediaFailure(QStringLiteral("k"), MediaFailureKind::consumer);
    EXPECT_EQ(guard.quality(), Quality::online) << "earlier media failures were forgotten";
    guard.recordDisconnect();
    guard.recordDisconnect();
    EXPECT_EQ(guard.quality(), Quality::online) << "earlier socket failures were forgotten";
}

// Only quality() applies the return to online after 120 s. The snapshot shows the stored value, so
// after 200 s it still says low until quality() has been asked; reading them in the other order
// would hide the difference.
TEST_F(Guardrails, SnapshotReportsQualityAsHeldWithoutTheAutomaticReturn)
{
    for (int i = 0; i < 3; ++i)
        guard.recordDisconnect();
    clock.advance(200'000);
    EXPECT_EQ(guard.snapshot().quality, Quality::lowConnectivity);
    EXPECT_EQ(guard.quality(), Quality::online);
    EXPECT_EQ(guard.snapshot().quality, Quality::online);
}
