#include "core/cache/held_in_order.h"

#include <gtest/gtest.h>

#include <QString>

using namespace zelmor;

TEST(HeldInOrder, LetsGoOfTheEarliestStoredAndARewriteKeepsItsPlace)
{
    HeldInOrder<QString, int> held(3);
    held.hold(QStringLiteral("a"), 1);
    held.hold(QStringLiteral("b"), 2);
    held.hold(QStringLiteral("c"), 3);
    // Rewriting "a" changes its value, not its place: it is still the earliest stored.
    held.hold(QStringLiteral("a"), 10);
    EXPECT_EQ(held.size(), 3);
    EXPECT_EQ(held.find(QStringLiteral("a")), 10);

    held.hold(QStringLiteral("d"), 4);
    EXPECT_FALSE(held.contains(QStringLiteral("a")));
    EXPECT_EQ(held.find(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(held.find(QStringLiteral("b")), 2);
    EXPECT_EQ(held.size(), 3);

    held.forgetIf([](const QString &key) { return key == QLatin1String("c"); });
    EXPECT_EQ(held.size(), 2);
    EXPECT_FALSE(held.contains(QStringLiteral("c")));
    // The freed room goes to the next write: "b" is the earliest left and stays until it is full.
    held.hold(QStringLiteral("e"), 5);
    EXPECT_TRUE(held.contains(QStringLiteral("b")));
    held.hold(QStringLiteral("f"), 6);
    EXPECT_FALSE(held.contains(QStringLiteral("b")));
    EXPECT_TRUE(held.contains(QStringLiteral("d")) && held.contains(QStringLiteral("e")) && held.contains(QStringLiteral("f")));

    held.clear();
    EXPECT_EQ(held.size(), 0);
    held.hold(QStringLiteral("g"), 7);
    EXPECT_EQ(held.size(), 1);
}

TEST(HeldInOrder, ACapacityOfNothingHoldsNothing)
{
    HeldInOrder<QString, int> held(0);
    held.hold(QStringLiteral("a"), 1);
    EXPECT_EQ(held.size(), 0);
    EXPECT_FALSE(held.contains(QStringLiteral("a")));
}
