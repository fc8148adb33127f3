#pragma once

// The motion sensors as event streams: the accelerometer with or without gravity, and the
// magnetometer. A machine without a real sensor source gives a subscription that never delivers.
#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QSensor;

namespace zelmor {

enum class MotionKind {
    // Gravity included, m/s².
    rawAcceleration,
    // Gravity removed, m/s².
    userAcceleration,
    // Microtesla.
    magneticField,
};

// Cancels the subscription when it goes.
class MotionSubscription : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(double x, double y, double z)>;
    MotionSubscription(MotionKind kind, int periodMs, Handler handler);
    ~MotionSubscription() override;
    // False when no sensor source could be started: nothing will arrive.
    [[nodiscard]] bool delivering() const { return _delivering; }

private:
    void _onReading();
    MotionKind _kind;
    Handler _handler;
    QSensor *_sensor = nullptr;
    bool _delivering = false;
};

// periodMs 0: the platform's default rate.
std::unique_ptr<MotionSubscription> subscribeMotion(MotionKind kind, int periodMs, MotionSubscription::Handler handler);

// The source that serves a sensor type, or empty: Qt's placeholder source, which plays made-up
// values, does not count.
QByteArray motionSourceFor(const QByteArray &sensorType);

// Whether the machine has an accelerometer.
bool hasAccelerometer();

} // namespace zelmor
