/*
 * Wraps Qt's accelerometer and magnetometer as subscriptions that hand each reading to a handler
 * as three numbers. The constructor picks a real source, configures the matching Qt sensor and
 * starts it; later readings come through _onReading(), which casts the sensor by the same kind
 * that chose its class. Without a real source no sensor object is made and the handler is never
 * called.
 */
#include "core/sensors/motion_sensors.h"

#include <QAccelerometer>
#include <QMagnetometer>
#include <QSensorManager>

namespace zelmor {

namespace {

QByteArray sensorTypeOf(MotionKind kind)
{
    return kind == MotionKind::magneticField ? QByteArray(QMagnetometer::sensorType) : QByteArray(QAccelerometer::sensorType);
}

bool isPlaceholder(const QByteArray &identifier)
{
    return identifier.startsWith("dummy.");
}

} // namespace

QByteArray motionSourceFor(const QByteArray &sensorType)
{
    // The default source wins if it is real; otherwise the first real one in the list is used, so
    // a placeholder set as default does not hide actual hardware.
    const QByteArray preferred = QSensor::defaultSensorForType(sensorType);
    if (!preferred.isEmpty() && !isPlaceholder(preferred))
        return preferred;
    const auto all = QSensor::sensorsForType(sensorType);
    for (const QByteArray &identifier : all) {
        if (!isPlaceholder(identifier))
            return identifier;
    }
    return {};
}

bool hasAccelerometer()
{
    return !motionSourceFor(QAccelerometer::sensorType).isEmpty();
}

MotionSubscription::MotionSubscription(MotionKind kind, int periodMs, Handler handler)
    : _kind(kind)
    , _handler(std::move(handler))
{
    const QByteArray type = sensorTypeOf(kind);
    const QByteArray source = motionSourceFor(type);
    if (source.isEmpty())
        return;
    if (kind == MotionKind::magneticField) {
        auto *magnetometer = new QMagnetometer(this);
        magnetometer->setReturnGeoValues(false);
        _sensor = magnetometer;
    } else {
        auto *accelerometer = new QAccelerometer(this);
        accelerometer->setAccelerationMode(kind == MotionKind::userAcceleration ? QAccelerometer::User : QAccelerometer::Combined);
        _sensor = accelerometer;
    }
    // Must come before start(), which connects the sensor to whatever backend is named by then.
    _sensor->setIdentifier(source);
    // Converts a period to a rate in hertz: 200 ms gives 5. Periods above 1000 ms divide to 0 and
    // are raised to 1.
    if (periodMs > 0)
        _sensor->setDataRate(qMax(1, 1000 / periodMs));
    connect(_sensor, &QSensor::readingChanged, this, &MotionSubscription::_onReading);
    // An error on the stream is ignored: the subscription stays.
    _delivering = _sensor->start();
}

MotionSubscription::~MotionSubscription()
{
    // The sensor is a child object, deleted only after _handler is gone, so it is stopped here
    // first.
    if (_sensor)
        _sensor->stop();
}

void MotionSubscription::_onReading()
{
    if (!_handler)
        return;
    if (_kind == MotionKind::magneticField) {
        const auto *reading = static_cast<QMagnetometer *>(_sensor)->reading();
        if (!reading)
            return;
        // Qt gives tesla.
        _handler(reading->x() * 1e6, reading->y() * 1e6, reading->z() * 1e6);
        return;
    }
    const auto *reading = static_cast<QAccelerometer *>(_sensor)->reading();
    if (reading)
        _handler(reading->x(), reading->y(), reading->z());
}

std::unique_ptr<MotionSubscription> subscribeMotion(MotionKind kind, int periodMs, MotionSubscription::Handler handler)
{
    return std::make_unique<MotionSubscription>(kind, periodMs, std::move(handler));
}

} // namespace zelmor
