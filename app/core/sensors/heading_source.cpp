/*
 * Turns magnetometer and accelerometer samples into a smoothed compass heading. Each sample is
 * blended into its sensor's stored vector, and once both vectors exist a sample from either sensor
 * can produce a heading. That heading is smoothed again as a sine and cosine pair and emitted with
 * a field strength flag. dispose() is final: a later start() subscribes again, but nothing more is
 * emitted.
 */
#include "core/sensors/heading_source.h"

#include <cmath>
#include <numbers>

namespace zelmor {

namespace {

constexpr double keep = 0.8;
constexpr double take = 0.2;
constexpr double tiny = 0.0001;

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

} // namespace

std::optional<double> headingFromVectors(double mx, double my, double mz, double gx, double gy, double gz)
{
    // East is the cross product of the field and gravity.
    double ex = my * gz - mz * gy;
    double ey = mz * gx - mx * gz;
    double ez = mx * gy - my * gx;
    const double eLength = std::sqrt(ex * ex + ey * ey + ez * ez);
    // The product vanishes when field and gravity are parallel or either is zero, and then there
    // is no east to divide by.
    if (eLength < tiny)
        return std::nullopt;
    ex /= eLength;
    ey /= eLength;
    ez /= eLength;
    const double gLength = std::sqrt(gx * gx + gy * gy + gz * gz);
    if (gLength < tiny)
        return std::nullopt;
    gx /= gLength;
    gz /= gLength;
    const double heading = degrees(std::atan2(ey, gz * ex - gx * ez));
    if (std::isnan(heading))
        return std::nullopt;
    // atan2 gives -180 to 180. A flat device with gravity (0, 0, 9.8) and field (30, 0, 0) gets
    // -90 here, which becomes 270.
    double normalised = std::fmod(heading, 360.0);
    if (normalised < 0)
        normalised += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which lies outside the half-open
    // range.
    return normalised >= 360.0 ? 0.0 : normalised;
}

HeadingSource::HeadingSource(QObject *parent)
    : QObject(parent)
{ }

HeadingSource::~HeadingSource()
{
    dispose();
}

void HeadingSource::start()
{
    if (!_accelerometer)
        _accelerometer = subscribeMotion(MotionKind::rawAcceleration, 0, [this](double x, double y, double z) { onAcceleration(x, y, z); });
    if (!_magnetometer)
        _magnetometer = subscribeMotion(MotionKind::magneticField, 0, [this](double x, double y, double z) { onMagneticField(x, y, z); });
}

void HeadingSource::dispose()
{
    _accelerometer.reset();
    _magnetometer.reset();
    _closed = true;
}

void HeadingSource::_smooth(std::optional<Vector> &into, double x, double y, double z)
{
    // The first sample is taken whole, so the filter does not have to climb from zero. After that
    // 10 followed by 20 gives 10 * 0.8 + 20 * 0.2 = 12.
    if (!into) {
        into = Vector { x, y, z };
        return;
    }
    into->x = into->x * keep + x * take;
    into->y = into->y * keep + y * take;
    into->z = into->z * keep + z * take;
}

void HeadingSource::onAcceleration(double x, double y, double z)
{
    _smooth(_gravity, x, y, z);
    _tryEmit();
}

void HeadingSource::onMagneticField(double x, double y, double z)
{
    _smooth(_magnetic, x, y, z);
    _tryEmit();
}

void HeadingSource::_tryEmit()
{
    if (!_gravity || !_magnetic)
        return;
    const auto heading = headingFromVectors(_magnetic->x, _magnetic->y, _magnetic->z, _gravity->x, _gravity->y, _gravity->z);
    if (!heading)
        return;
    // Smoothed on the unit circle, so 359 and 1 settle near 0 and not near 180.
    const double s = std::sin(*heading * std::numbers::pi / 180.0);
    const double c = std::cos(*heading * std::numbers::pi / 180.0);
    _sin = _sin ? *_sin * keep + s * take : s;
    _cos = _cos ? *_cos * keep + c * take : c;
    double smoothed = degrees(std::atan2(*_sin, *_cos));
    if (smoothed < 0)
        smoothed += 360.0;
    if (_closed)
        return;
    const double strength = std::sqrt(_magnetic->x * _magnetic->x + _magnetic->y * _magnetic->y + _magnetic->z * _magnetic->z);
    Q_EMIT reading(HeadingReading { smoothed, strength > 20.0 && strength < 75.0 });
}

} // namespace zelmor
