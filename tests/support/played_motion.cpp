/*
 * Feeds samples from a test into Qt Sensors through an accelerometer and a magnetometer backend.
 * install() registers one factory for both, and Qt asks it for a backend when a sensor needs one.
 * Backends join a shared list on start and leave it on stop; play() hands a sample to those of the
 * wanted kind. The list has no lock, so sensors and play() belong on one thread.
 */
#include "played_motion.h"

#include <QAccelerometer>
#include <QMagnetometer>
#include <QSensorBackend>
#include <QSensorManager>

#include <algorithm>
#include <vector>

namespace zelmor::testing {

namespace {

constexpr char accelerometerId[] = "played.accelerometer";
constexpr char magnetometerId[] = "played.magnetometer";

class PlayedBackend;
// Holds plain pointers without owning them, so a backend must take itself off before it dies.
std::vector<PlayedBackend *> &startedBackends()
{
    static std::vector<PlayedBackend *> all;
    return all;
}

class PlayedBackend : public QSensorBackend
{
public:
    PlayedBackend(QSensor *sensor, bool magnetic)
        : QSensorBackend(sensor)
        , _magnetic(magnetic)
    {
        // Given null, setReading creates the reading with the backend as its owner. Only the
        // pointer for this backend's kind is set, and play() chooses by the same flag.
        if (magnetic)
            _magneticReading = setReading<QMagnetometerReading>(nullptr);
        else
            _accelerationReading = setReading<QAccelerometerReading>(nullptr);
        // Announces rates from 1 to 200 Hz, but nothing here is timed: samples come only when a
        // test plays them.
        addDataRate(1, 200);
    }
    ~PlayedBackend() override { stop(); }

    void start() override
    {
        // A backend listed twice would get, and count, each sample twice.
        if (std::find(startedBackends().begin(), startedBackends().end(), this) == startedBackends().end())
            startedBackends().push_back(this);
    }
    void stop() override { std::erase(startedBackends(), this); }
    // Claimed so that an accelerometer can be switched to User mode, which kind() reads.
    bool isFeatureSupported(QSensor::Feature feature) const override { return feature == QSensor::AccelerationMode; }

    [[nodiscard]] MotionKind kind() const
    {
        if (_magnetic)
            return MotionKind::magneticField;
        const auto *accelerometer = static_cast<QAccelerometer *>(sensor());
        // Read anew on each call, so a mode changed after the start counts. Modes other than User,
        // Gravity included, count as raw.
        return accelerometer->accelerationMode() == QAccelerometer::User ? MotionKind::userAcceleration : MotionKind::rawAcceleration;
    }

    // Magnetic values are given in microtesla: 50 becomes 0.00005 tesla. Accelerations pass
    // unchanged.
    void play(double x, double y, double z)
    {
        if (_magnetic) {
            // Qt speaks tesla.
            _magneticReading->setX(x / 1e6);
            _magneticReading->setY(y / 1e6);
            _magneticReading->setZ(z / 1e6);
        } else {
            _accelerationReading->setX(x);
            _accelerationReading->setY(y);
            _accelerationReading->setZ(z);
        }
        // Must come last, since it publishes the values set above.
        newReadingAvailable();
    }

private:
    bool _magnetic;
    QAccelerometerReading *_accelerationReading = nullptr;
    QMagnetometerReading *_magneticReading = nullptr;
};

class PlayedFactory : public QSensorBackendFactory
{
public:
    QSensorBackend *createBackend(QSensor *sensor) override { return new PlayedBackend(sensor, sensor->identifier() == magnetometerId); }
};

PlayedFactory &factory()
{
    // Static because Qt keeps the pointer for as long as the backends are registered.
    static PlayedFactory f;
    return f;
}

} // namespace

void PlayedMotion::install()
{
    // The check lets install() be called again without registering an identifier twice.
    if (!QSensorManager::isBackendRegistered(QAccelerometer::sensorType, accelerometerId))
        QSensorManager::registerBackend(QAccelerometer::sensorType, accelerometerId, &factory());
    if (!QSensorManager::isBackendRegistered(QMagnetometer::sensorType, magnetometerId))
        QSensorManager::registerBackend(QMagnetometer::sensorType, magnetometerId, &factory());
    QSensorManager::setDefaultBackend(QAccelerometer::sensorType, accelerometerId);
    QSensorManager::setDefaultBackend(QMagnetometer::sensorType, magnetometerId);
}

void PlayedMotion::uninstall()
{
    QSensorManager::unregisterBackend(QAccelerometer::sensorType, accelerometerId);
    QSensorManager::unregisterBackend(QMagnetometer::sensorType, magnetometerId);
}

int PlayedMotion::play(MotionKind kind, double x, double y, double z)
{
    int count = 0;
    // A copy, because a reading handler may start or stop a sensor and so change the list during
    // the walk.
    const auto backends = startedBackends();
    for (PlayedBackend *backend : backends) {
        if (backend->kind() != kind)
            continue;
        backend->play(x, y, z);
        ++count;
    }
    // Zero tells the test that no started sensor of this kind was listening.
    return count;
}

int PlayedMotion::started(MotionKind kind)
{
    return int(std::count_if(startedBackends().begin(), startedBackends().end(), [kind](PlayedBackend *b) { return b->kind() == kind; }));
}

} // namespace zelmor::testing
