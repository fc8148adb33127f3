/*
 * These table tests cover two pure functions: one compares the channels being consumed with those
 * listed and plans what to start and stop, the other decides whether a floor generation is still
 * current.
 */
#include "core/ptt/channel_state_reconciliation.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(PlanChannelSubscriptions, TrimsDropsBlanksAndKeepsFirstPlaces)
{
    struct Case
    {
        QStringList consumed, listed, toConsume, toClose;
    };
    // Ids are trimmed and compared as sets, so a different order alone plans nothing. In the last
    // row "a" is on both sides, c is closed, and d and b are started once each in listed order.
    const Case cases[] = {
        { {}, { QStringLiteral(" p1 "), QStringLiteral("p1"), QString() }, { QStringLiteral("p1") }, {} },
        { { QStringLiteral("p1"), QStringLiteral("p2") }, { QStringLiteral("p2") }, {}, { QStringLiteral("p1") } },
        { { QStringLiteral("p2"), QStringLiteral("p1") }, { QStringLiteral("p1"), QStringLiteral("p2") }, {}, {} },
        { { QStringLiteral("c"), QStringLiteral(" a"), QStringLiteral("a ") },
            { QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d") },
            { QStringLiteral("d"), QStringLiteral("b") }, { QStringLiteral("c") } },
    };
    for (const Case &c : cases) {
        const auto plan = planChannelSubscriptions(c.consumed, c.listed);
        EXPECT_EQ(plan.toConsume, c.toConsume) << c.listed.join(u',').toStdString();
        EXPECT_EQ(plan.toClose, c.toClose) << c.consumed.join(u',').toStdString();
        EXPECT_EQ(plan.isEmpty(), c.toConsume.isEmpty() && c.toClose.isEmpty());
    }
}

TEST(AcceptedFloorGeneration, KeepsNewerAndEqualDropsOlderAndIgnoresUnreadable)
{
    struct Case
    {
        QVariant value;
        qint64 last;
        std::optional<qint64> kept;
    };
    // Values are cut to whole numbers, so 7.9 becomes 7 and -1.5 becomes -1, older than 0 and
    // dropped. Unreadable values, true included, keep the last generation.
    const Case cases[] = {
        { QStringLiteral("7"), 5, 7 },
        { 5, 5, 5 },
        { 4, 5, std::nullopt },
        { 7.9, 5, 7 },
        { QVariant(), 5, 5 },
        { QStringLiteral("seven"), 5, 5 },
        { QStringLiteral("4"), 5, std::nullopt },
        { qint64(6), 5, 6 },
        { -1.5, 0, std::nullopt },
        { true, 5, 5 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(acceptedFloorGeneration(c.value, c.last), c.kept) << c.value.toString().toStdString() << " last " << c.last;
}
