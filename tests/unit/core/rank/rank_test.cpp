// Rank arithmetic, colours and readability.

#include "core/rank/rank.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

TEST(RankTest, ClampsLabelsColoursAndPreciousness)
{
    // Ranks are held to 1 to 10, and a missing one counts as the lowest. Labels and colours follow
    // the same limits: 42 is labelled as rank 10, and 0 gets a colour too.
    EXPECT_EQ(Rank::of(std::nullopt), 1);
    EXPECT_EQ(Rank::of(0), 1);
    EXPECT_EQ(Rank::of(-5), 1);
    EXPECT_EQ(Rank::of(11), 10);
    EXPECT_EQ(Rank::label(0), QStringLiteral("Rank 1"));
    EXPECT_EQ(Rank::label(42), QStringLiteral("Rank 10"));
    EXPECT_EQ(Rank::colour(0), QColor::fromRgba(0xFF7A6A5A));
    EXPECT_EQ(Rank::colour(10), QColor::fromRgba(0xFFD4A017));
    EXPECT_FALSE(Rank::isPrecious(7));
    EXPECT_TRUE(Rank::isPrecious(8));
    EXPECT_TRUE(Rank::isPrecious(99));
    // Contrast is (lighter + 0.05) / (darker + 0.05), so white on black gives 1.05 / 0.05 = 21,
    // the largest value possible.
    EXPECT_NEAR(Rank::contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Rank::contrast(Qt::white, Qt::black), 21.0, 1e-9) << "order does not matter";
}

TEST(RankTest, WhyTheHolderOutranksMe)
{
    struct Case
    {
        qint64 myTeam, mine, holderTeam, holder;
        RankReason why;
    };
    // The team rank is compared first and the personal rank only on a tie. Team 3 over 2 decides
    // although the person has 1 against 5, and team 2 under 3 gives neither despite 9 against 5.
    // In the last case team ranks 0 and 1 count as level, so the person's 5 over 4 decides.
    for (const Case c : { Case { 2, 5, 3, 1, RankReason::team }, Case { 3, 5, 2, 9, RankReason::neither },
             Case { 3, 5, 3, 6, RankReason::person }, Case { 3, 5, 3, 5, RankReason::neither }, Case { 0, 4, 1, 5, RankReason::person } })
        EXPECT_EQ(Rank::why(c.myTeam, c.mine, c.holderTeam, c.holder), c.why) << c.myTeam << c.mine << c.holderTeam << c.holder;
}

TEST(RankTest, ReadableColoursMoveOnlyAsFarAsNeeded)
{
    const QColor light(0xFA, 0xFA, 0xFA);
    const QColor dark(0x12, 0x12, 0x12);
    for (int rank = 1; rank <= 10; ++rank) {
        for (const QColor &surface : { light, dark }) {
            const QColor base = Rank::colour(rank);
            const QColor readable = Rank::readableOn(rank, surface);
            EXPECT_GE(Rank::contrast(readable, surface), 3.0) << rank;
            if (Rank::contrast(base, surface) >= 3.0) {
                EXPECT_EQ(readable, base) << rank << " already readable comes back unchanged";
                continue;
            }
            // The surface decides the direction: on a light one the colour moves towards black, on
            // a dark one towards white.
            const bool onLight = Rank::luminance(surface) >= 0.5;
            EXPECT_EQ(Rank::luminance(readable) < Rank::luminance(base), onLight) << rank << (onLight ? " darkens" : " lightens");
            // One step less would not do: the first step that reaches 3 is taken.
            const QColor target = onLight ? QColor(Qt::black) : QColor(Qt::white);
            // Recovers how far the colour was mixed towards the target, from red alone. Moving
            // from 0.4 to 0.55 with white as target gives 0.15 / 0.6 = 0.25.
            const double t = (readable.redF() - base.redF()) / (target.redF() - base.redF());
            // Steps are 0.05 wide. Rounding to the nearest one absorbs the error of stored colour
            // channels: 0.248 becomes 0.25, and the step before it is 0.20.
            const double previous = std::round(t * 20) / 20 - 0.05;
            // At zero the first step was enough, and the step before it is the base colour,
            // already known to fall short.
            if (previous > 0.001) {
                const QColor lesser = QColor::fromRgbF(float(base.redF() + (target.redF() - base.redF()) * previous),
                    float(base.greenF() + (target.greenF() - base.greenF()) * previous),
                    float(base.blueF() + (target.blueF() - base.blueF()) * previous));
                EXPECT_LT(Rank::contrast(lesser, surface), 3.0) << rank;
            }
        }
    }
    EXPECT_EQ(Rank::readableOn(10, dark), Rank::colour(10)) << "gold reads on dark as it is";
    EXPECT_NE(Rank::readableOn(10, light), Rank::colour(10)) << "gold on light needs darkening";
}

} // namespace
