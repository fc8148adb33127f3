// How pins group and spread on the members map.
#include "map/pin_clusters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelmor::map {
namespace {

// Checks the pin geometry of the members map: which pins share a group, how a group fans out, and
// whether a tap zooms or spreads. groups() reduces each cluster to its member indexes, so that
// whole groupings compare with ==, order included. The points are already in pixels, so zoom does
// not move them here; it only decides whether they group at all.
std::vector<std::vector<int>> groups(const std::vector<QPointF> &points, double zoom)
{
    std::vector<std::vector<int>> out;
    for (const PinCluster &c : clusterPins(points, zoom))
        out.push_back(c.members);
    return out;
}

TEST(PinClusters, PinsWithinTheRadiusOfAGroupJoinItUpToZoomSixteen)
{
    // Pin 3 lies 2 px from pin 2 yet stands apart, because distance counts from the group's first
    // pin, 45 px away, and not from the nearest member.
    const std::vector<QPointF> points { { 100, 100 }, { 130, 130 }, { 143, 100 }, { 145, 100 }, { 300, 300 } };
    const struct
    {
        double zoom;
        std::vector<std::vector<int>> want;
    } rows[] = {
        // 30,30 is 42.4 px away: joins; 43 px joins; 45 px starts its own group.
        { 5, { { 0, 1, 2 }, { 3 }, { 4 } } },
        { 16, { { 0, 1, 2 }, { 3 }, { 4 } } },
        { 16.01, { { 0 }, { 1 }, { 2 }, { 3 }, { 4 } } },
        { 20, { { 0 }, { 1 }, { 2 }, { 3 }, { 4 } } },
    };
    for (const auto &row : rows)
        EXPECT_EQ(groups(points, row.zoom), row.want) << row.zoom;
    EXPECT_TRUE(clusterPins({}, 5).empty());
}

TEST(PinClusters, SpreadOnACircleUpToEightThenOnASpiral)
{
    const QPointF centre(200, 200);
    for (const int n : { 2, 8 }) {
        const auto points = spreadAround(centre, n);
        ASSERT_EQ(int(points.size()), n);
        for (const QPointF &p : points)
            EXPECT_NEAR(std::hypot(p.x() - centre.x(), p.y() - centre.y()), 48, 1e-9);
    }
    const auto spiral = spreadAround(centre, 20);
    ASSERT_EQ(spiral.size(), 20u);
    // Starting from 0 means that even the first point must lie off the centre.
    double last = 0;
    for (std::size_t i = 0; i < spiral.size(); ++i) {
        const double r = std::hypot(spiral[i].x() - centre.x(), spiral[i].y() - centre.y());
        EXPECT_GT(r, last) << "each further out";
        last = r;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GT(std::hypot(spiral[i].x() - spiral[j].x(), spiral[i].y() - spiral[j].y()), 20) << i << " " << j;
    }
    EXPECT_TRUE(spreadAround(centre, 0).empty());
}

TEST(PinClusters, ATapZoomsInWhileThatSeparatesElseSpreads)
{
    EXPECT_FALSE(spreadInsteadOfZoom(5, 9));
    EXPECT_FALSE(spreadInsteadOfZoom(15, 17)) << "past 16 every pin stands alone";
    EXPECT_TRUE(spreadInsteadOfZoom(12, 12)) << "fitting gets no closer";
    // Already past 16, so it spreads even though the fit is half a level closer.
    EXPECT_TRUE(spreadInsteadOfZoom(16.5, 17));
}

} // namespace
} // namespace zelmor::map
