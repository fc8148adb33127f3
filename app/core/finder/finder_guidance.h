#pragma once

// Great-circle arithmetic and the distance wording shared by every screen that points at a person
// or a place.
#include <QString>

#include <optional>

namespace zelmor {

// x modulo 360 in [0, 360).
double normaliseDegrees(double x);
// The haversine distance in metres on a sphere of the Earth's mean diameter.
double distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2);
// The initial bearing from the first point to the second, clockwise from north, in [0, 360).
double bearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2);

class FinderGuidance
{
public:
    // "1.5 km" from 1000 m; below, metres in steps of 10 (of 50 when the accuracy is worse than
    // 50 m), never less than one step.
    static QString distanceLabel(double metres, std::optional<double> accuracy = std::nullopt);
};

} // namespace zelmor
