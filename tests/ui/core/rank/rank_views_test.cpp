// The rank ring and badge as drawn in an offscreen window: the band in the rank's colour around a
// round child, the precious shine from top left to bottom right with a glow outside, the widths
// of the band, and the badge's text and colours.
#include "core/rank/rank.h"
#include "core/rank/rank_ring_disc.h"

#include "../../application/presentation/host_window.h"

#include <QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(RankViewsTest, RingBandWidthsAndPreciousness)
{
    struct Case
    {
        qreal size;
        qreal ringWidth;
        int rank;
        int teamRank;
        qreal band;
        qreal inner;
        bool precious;
    };
    const QList<Case> cases {
        { 20, 0, 3, 0, 1.5, 17, false },
        { 96, 0, 3, 0, 5.28, 96 - 2 * 5.28, false },
        { 40, 30, 3, 0, 30, 0, false }, // wider than half the size: nothing of the child shows
        { 40, 0, 5, 9, 2.2, 40 - 4.4, true }, // a precious team rank makes the ring precious
        { 40, 0, 7, 0, 2.2, 40 - 4.4, false },
        { 40, 0, 12, 0, 2.2, 40 - 4.4, true },
    };
    auto host = zt::hostWindow(QStringLiteral("RankRing { objectName: \"ring\"; x: 30; y: 30 }"), 200, 200);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *ring = host.find(QStringLiteral("ring"));
    ASSERT_NE(ring, nullptr);
    for (const Case &test : cases) {
        ring->setProperty("size", test.size);
        ring->setProperty("ringWidth", test.ringWidth);
        ring->setProperty("rank", test.rank);
        ring->setProperty("teamRank", test.teamRank);
        EXPECT_NEAR(ring->property("band").toDouble(), test.band, 1e-9) << test.size;
        EXPECT_NEAR(ring->property("innerSide").toDouble(), test.inner, 1e-9) << test.size;
        EXPECT_EQ(ring->property("precious").toBool(), test.precious) << test.rank << "/" << test.teamRank;
    }
    const QList<QColor> shine = RankRingDisc::shine(5, true);
    ASSERT_EQ(shine.size(), 3);
    EXPECT_EQ(shine.at(1), Rank::colour(5)) << "the middle stop is the rank's own colour";
    EXPECT_GT(Rank::luminance(shine.at(0)), Rank::luminance(shine.at(1)));
    EXPECT_LT(Rank::luminance(shine.at(2)), Rank::luminance(shine.at(1)));
}

// Drawn on the software scene graph as well: a plain ring is the rank's colour on its band; a
// precious one is lighter at the top left than at the bottom right and glows past its edge.
TEST(RankViewsTest, RingsAreDrawn)
{
    auto host = zt::hostWindow(QStringLiteral(R"(
        Rectangle { anchors.fill: parent; color: "white" }
        RankRing { x: 20; y: 20; size: 96; rank: 3
            Rectangle { anchors.fill: parent; radius: width / 2; color: "black" } }
        RankRing { x: 140; y: 20; size: 96; rank: 10
            Rectangle { anchors.fill: parent; radius: width / 2; color: "black" } }
        RankBadge { objectName: "badge"; x: 20; y: 160; rank: 12; prefix: "Team" }
    )"),
        260, 200);
    ASSERT_NE(host.window, nullptr);
    QTest::qWait(100);
    const QImage shot = host.window->grabWindow();
    const qreal dpr = shot.devicePixelRatio();
    const auto at = [&](qreal x, qreal y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    // Plain: the band (5.28 wide) in rank 3's colour, the child inside, white outside.
    EXPECT_LT(distance(at(20 + 48, 20 + 2.5), Rank::colour(3)), 30) << at(68, 22.5).name().toStdString();
    EXPECT_LT(distance(at(20 + 48, 20 + 48), Qt::black), 30) << "the child in the middle";
    EXPECT_EQ(at(20 + 48, 20 - 3), QColor(Qt::white)) << "no glow around a plain ring";
    // Precious: lighter top-left than bottom-right on the band, a tint just outside the disc.
    const qreal c = 140 + 48;
    const qreal r = 48 - 2.6;
    const QColor upperLeft = at(c - r * 0.7071, 20 + 48 - r * 0.7071);
    const QColor lowerRight = at(c + r * 0.7071, 20 + 48 + r * 0.7071);
    EXPECT_GT(Rank::luminance(upperLeft), Rank::luminance(lowerRight) + 0.05)
        << upperLeft.name().toStdString() << " " << lowerRight.name().toStdString();
    EXPECT_NE(at(c, 20 - 3), QColor(Qt::white)) << "the glow shows past the edge";
    EXPECT_EQ(at(c, 2), QColor(Qt::white)) << "and fades out";
    QQuickItem *badge = host.find(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->property("text").toString(), QStringLiteral("Team Rank 10"));
    host.window->grabWindow().save(qEnvironmentVariable("ZELMOR_SCREENSHOT_DIR") + QStringLiteral("/rank-views.png"));
}
