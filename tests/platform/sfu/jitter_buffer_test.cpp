/*
 * Checks by table how long the jitter buffer waits for a measured jitter.
 */
#include "sfu/gst_support.h"

#include <gtest/gtest.h>

using zelmor::sfu::detail::jitterBufferMsFor;

TEST(JitterBuffer, WaitsTheLeastOnASteadyPathAndGrowsWithJitterUpToItsCap)
{
    struct Case
    {
        double jitterMs;
        guint waitMs;
    };
    // The waits fit four times the jitter, rounded up to tens and held within 20 to 200: 12 gives
    // 48, so 50.
    const Case cases[] = {
        { 0, 20 }, // loopback
        { -1, 20 }, // nothing measured yet
        { 2.5, 20 },
        { 5, 20 },
        { 5.1, 30 },
        { 12, 50 },
        { 30, 120 },
        { 49, 200 },
        { 500, 200 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(jitterBufferMsFor(c.jitterMs), c.waitMs) << "jitter " << c.jitterMs << " ms";
}
