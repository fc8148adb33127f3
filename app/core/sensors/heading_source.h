#pragma once

// A smoothed compass heading from the accelerometer and the magnetometer, with a flag that says
// whether the magnetic field looks undisturbed.
#include "core/sensors/motion_sensors.h"

#include <QObject>

#include <memory>
#include <optional>

namespace zelmor {

struct HeadingReading
{
    // Clockwise from magnetic north, [0, 360).
    double heading = 0.0;
    // The field strength lies strictly between 20 and 75 µT.
    bool plausible = false;
};

// The heading of a device from its magnetic vector m and its gravity vector g, in degrees, or none
// when the two are parallel or gravity is missing.
std::optional<double> headingFromVectors(double mx, double my, double mz, double gx, double gy, double gz);

class HeadingSource : public QObject
{
    Q_OBJECT
public:
    explicit HeadingSource(QObject *parent = nullptr);
    ~HeadingSource() override;

    // Subscribes to whichever of the two sensors is not yet subscribed.
    void start();
    void dispose();

    // The samples as the streams deliver them; public for the benches and tests.
    void onAcceleration(double x, double y, double z);
    void onMagneticField(double xMicroTesla, double yMicroTesla, double zMicroTesla);

Q_SIGNALS:
    // Only readings after a listener connected reach it.
    void reading(const zelmor::HeadingReading &reading);

private:
    struct Vector
    {
        double x;
        double y;
        double z;
    };
    static void _smooth(std::optional<Vector> &into, double x, double y, double z);
    void _tryEmit();

    std::unique_ptr<MotionSubscription> _accelerometer;
    std::unique_ptr<MotionSubscription> _magnetometer;
    std::optional<Vector> _gravity;
    std::optional<Vector> _magnetic;
    std::optional<double> _sin;
    std::optional<double> _cos;
    bool _closed = false;
};

} // namespace zelmor
