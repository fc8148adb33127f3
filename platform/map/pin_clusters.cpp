/*
 * Groups map pins that would overlap and works out where the members of a group stand when it is
 * spread out. Everything is measured in view points, so groups hold for one zoom only and are
 * built anew after a change. The functions keep no state; a caller groups the pins, then asks
 * whether a tap should spread a group, and if so where its members go.
 */
#include "map/pin_clusters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace zelmor::map {

std::vector<PinCluster> clusterPins(const std::vector<QPointF> &points, double zoom, const ClusterRules &rules)
{
    std::vector<PinCluster> clusters;
    clusters.reserve(points.size());
    const bool alone = zoom > rules.maxClusterZoom;
    const double reach = rules.radius * rules.radius;
    // Pins are kept in a grid of radius-sized cells so a regroup stays linear in practice.
    struct Cell
    {
        long long x;
        long long y;
    };
    const auto cellOf = [&](QPointF p) {
        // The radius is a divisor here and must be above zero. floor, unlike a cast, keeps cells
        // the same size on both sides of zero.
        return Cell { (long long)std::floor(p.x() / rules.radius), (long long)std::floor(p.y() / rules.radius) };
    };
    std::unordered_map<long long, std::vector<int>> cells;
    // Two cells may share a hash. That costs only time, as the distance test below still decides
    // who joins.
    const auto hash = [](long long x, long long y) { return x * 1000003LL ^ y; };
    for (int i = 0; i < int(points.size()); ++i) {
        const QPointF p = points[std::size_t(i)];
        if (!alone) {
            const Cell c = cellOf(p);
            int joined = -1;
            // A cell is one radius wide, so a centre within reach lies in the pin's own cell or
            // one of the eight around it.
            for (long long dx = -1; dx <= 1 && joined < 0; ++dx) {
                for (long long dy = -1; dy <= 1 && joined < 0; ++dy) {
                    const auto found = cells.find(hash(c.x + dx, c.y + dy));
                    if (found == cells.end())
                        continue;
                    for (const int k : found->second) {
                        const QPointF d = clusters[std::size_t(k)].centre - p;
                        if (d.x() * d.x() + d.y() * d.y() <= reach && (joined < 0 || k < joined))
                            joined = k;
                    }
                }
            }
            if (joined >= 0) {
                clusters[std::size_t(joined)].members.push_back(i);
                continue;
            }
            // The size before the push below is the index the new group is about to get.
            cells[hash(c.x, c.y)].push_back(int(clusters.size()));
        }
        clusters.push_back(PinCluster { p, { i } });
    }
    return clusters;
}

std::vector<QPointF> spreadAround(QPointF centre, int count, const ClusterRules &rules)
{
    std::vector<QPointF> out;
    if (count <= 0)
        return out;
    out.reserve(std::size_t(count));
    if (count <= rules.circleMax) {
        for (int i = 0; i < count; ++i) {
            // The quarter turn back puts the first pin at the top; four pins stand at top, right,
            // bottom and left.
            const double a = 2 * std::numbers::pi * i / count - std::numbers::pi / 2;
            out.emplace_back(centre.x() + rules.spreadRadius * std::cos(a), centre.y() + rules.spreadRadius * std::sin(a));
        }
        return out;
    }
    // A spiral whose turns keep neighbours about a pin's width apart.
    const double step = 28;
    double angle = 0;
    double radius = rules.spreadRadius / 2;
    for (int i = 0; i < count; ++i) {
        // The radius grows by about 28 per full turn, while the angle step shrinks as the radius
        // grows.
        radius += step / (2 * std::numbers::pi) * (step / std::max(radius, 1.0));
        angle += step / std::max(radius, 1.0);
        out.emplace_back(centre.x() + (rules.spreadRadius / 2 + radius) * std::cos(angle),
            centre.y() + (rules.spreadRadius / 2 + radius) * std::sin(angle));
    }
    return out;
}

bool spreadInsteadOfZoom(double zoom, double fitZoom, const ClusterRules &rules)
{
    if (zoom > rules.maxClusterZoom)
        return true;
    // Already as close as a tap may bring the map, and still grouped.
    return fitZoom <= zoom + 1e-6 && fitZoom <= rules.maxClusterZoom;
}

} // namespace zelmor::map
