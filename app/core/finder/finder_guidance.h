#pragma once

// Great-circle arithmetic and the distance wording shared by every screen that points at a person
// or a place.
#include "core/finder/finder_service.h"

#include <QString>

#include <optional>

namespace zelmor {

// x modulo 360 in [0, 360).
double normaliseDegrees(double x);
// The haversine distance in metres on a sphere of the Earth's mean diameter.
double distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2);
// The initial bearing from the first point to the second, clockwise from north, in [0, 360).
double bearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2);

// How far a target's position can be trusted.
enum class FinderTrust { nothing, stale, recent, live };

struct FinderReading
{
    FinderTrust trust = FinderTrust::nothing;
    // From true north, clockwise.
    std::optional<double> bearing;
    // From the direction the device points; none without a heading.
    std::optional<double> relativeBearing;
    std::optional<double> distance;
    std::optional<double> accuracy;
    std::optional<qint64> ageSeconds;
};

class FinderGuidance
{
public:
    static constexpr qint64 liveUpToSeconds = 60;
    static constexpr qint64 recentUpToSeconds = 900;

    static FinderReading read(std::optional<double> heading, std::optional<double> ownLatitude, std::optional<double> ownLongitude,
        const std::optional<TargetPosition> &target);
    // "just now", "12 min ago", "3 h ago", "2 d ago".
    static QString ageLabel(qint64 seconds);
    // "1.5 km" from 1000 m; below, metres in steps of 10 (of 50 when the accuracy is worse than
    // 50 m), never less than one step.
    static QString distanceLabel(double metres, std::optional<double> accuracy = std::nullopt);
};

} // namespace zelmor
