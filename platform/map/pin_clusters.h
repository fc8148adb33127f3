#pragma once

#include <QPointF>

#include <vector>

namespace zelmor::map {

// How pins group on a map: a pin joins the first group whose centre lies within `radius` view
// points; above `maxClusterZoom` every pin stands alone.
struct ClusterRules
{
    double radius = 44;
    double maxClusterZoom = 16;
    // A tapped group is fitted at no more than this zoom.
    double maxFitZoom = 17;
    // Spread out on a circle of this radius up to `circleMax` members, on a spiral beyond.
    double spreadRadius = 48;
    int circleMax = 8;
};

struct PinCluster
{
    // The first member's point: a group stays where it started as others join it.
    QPointF centre;
    // Indexes into the pins given, in their order.
    std::vector<int> members;
};

std::vector<PinCluster> clusterPins(const std::vector<QPointF> &points, double zoom, const ClusterRules &rules = {});

// The points around `centre` where `count` members of a group stand when spread out.
std::vector<QPointF> spreadAround(QPointF centre, int count, const ClusterRules &rules = {});

// Whether a tap on a group should spread it rather than zoom in: zooming to `fitZoom` from
// `zoom` would not pull its members apart.
bool spreadInsteadOfZoom(double zoom, double fitZoom, const ClusterRules &rules = {});

} // namespace zelmor::map
