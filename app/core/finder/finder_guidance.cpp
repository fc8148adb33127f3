/*
 * Computes distance and bearing between two coordinates on a sphere, and words distances and ages
 * for display. FinderGuidance::read combines these into one reading from the device's position,
 * its heading and the target; the labels are separate calls on plain numbers. Angles go in and out
 * in degrees and are converted to radians only inside the formulas.
 */
#include "core/finder/finder_guidance.h"

#include <cmath>
#include <numbers>

namespace zelmor {

namespace {

// Twice the Earth's mean radius.
constexpr double earthDiameterM = 12742017.6;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

// The result of fmod keeps the sign of x, so negative angles need a full turn added: -30 becomes
// 330, and 725 becomes 5.
double normaliseDegrees(double x)
{
    double rest = std::fmod(x, 360.0);
    if (rest < 0)
        rest += 360.0;
    // fmod of a tiny negative number can round up to exactly 360.
    return rest >= 360.0 ? 0.0 : rest;
}

double distanceMetres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double halfLat = std::sin(radians(latitude2 - latitude1) / 2);
    const double halfLng = std::sin(radians(longitude2 - longitude1) / 2);
    const double h = halfLat * halfLat + std::cos(radians(latitude1)) * std::cos(radians(latitude2)) * halfLng * halfLng;
    // The atan2 gives half the central angle, which is why it is multiplied by the diameter and
    // not the radius. One degree of latitude comes to about 111195 m.
    return std::atan2(std::sqrt(h), std::sqrt(1 - h)) * earthDiameterM;
}

double bearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double lat1 = radians(latitude1);
    const double lat2 = radians(latitude2);
    const double dl = radians(longitude2 - longitude1);
    // The eastward part is y and the northward part x, so atan2(y, x) is 0 at north and grows
    // clockwise. From (0, 0) to (0, 1) x is 0 and y positive, which gives 90.
    const double y = std::sin(dl) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dl);
    return normaliseDegrees(std::atan2(y, x) * 180.0 / std::numbers::pi);
}

FinderReading FinderGuidance::read(std::optional<double> heading, std::optional<double> ownLatitude, std::optional<double> ownLongitude,
    const std::optional<TargetPosition> &target)
{
    FinderReading reading;
    // Without a target or an own position the reading stays at its defaults: trust is nothing and
    // the optional values are empty.
    if (!target || !ownLatitude || !ownLongitude)
        return reading;
    reading.bearing = bearingDegrees(*ownLatitude, *ownLongitude, target->lat, target->lng);
    reading.distance = distanceMetres(*ownLatitude, *ownLongitude, target->lat, target->lng);
    // A bearing of 10 with a heading of 350 gives -340, normalised to 20: the target lies 20
    // degrees to the right.
    if (heading)
        reading.relativeBearing = normaliseDegrees(*reading.bearing - normaliseDegrees(*heading));
    const qint64 age = target->ageSeconds;
    // Both limits are inclusive: 60 s is live, 61 to 900 s is recent, and 901 s is stale.
    reading.trust = age <= liveUpToSeconds ? FinderTrust::live : age > recentUpToSeconds ? FinderTrust::stale : FinderTrust::recent;
    reading.accuracy = target->accuracyMetres;
    reading.ageSeconds = age;
    return reading;
}

QString FinderGuidance::ageLabel(qint64 seconds)
{
    if (seconds < 45)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 d ago").arg(seconds / 86400);
}

QString FinderGuidance::distanceLabel(double metres, std::optional<double> accuracy)
{
    if (metres >= 1000)
        return QString::number(metres / 1000.0, 'f', 1) + QStringLiteral(" km");
    const double step = accuracy && *accuracy > 50 ? 50 : 10;
    // With no accuracy, 73 m becomes 70 m; with an accuracy of 80 m the step is 50 and it becomes
    // 50 m. The max keeps 3 m from rounding to zero, so it shows as 10 m.
    const double value = std::max(std::round(metres / step) * step, step);
    return QString::number(qint64(value)) + QStringLiteral(" m");
}

} // namespace zelmor
