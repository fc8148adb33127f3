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
    return std::atan2(std::sqrt(h), std::sqrt(1 - h)) * earthDiameterM;
}

double bearingDegrees(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double lat1 = radians(latitude1);
    const double lat2 = radians(latitude2);
    const double dl = radians(longitude2 - longitude1);
    const double y = std::sin(dl) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dl);
    return normaliseDegrees(std::atan2(y, x) * 180.0 / std::numbers::pi);
}

QString FinderGuidance::distanceLabel(double metres, std::optional<double> accuracy)
{
    if (metres >= 1000)
        return QString::number(metres / 1000.0, 'f', 1) + QStringLiteral(" km");
    const double step = accuracy && *accuracy > 50 ? 50 : 10;
    const double value = std::max(std::round(metres / step) * step, step);
    return QString::number(qint64(value)) + QStringLiteral(" m");
}

} // namespace zelmor
