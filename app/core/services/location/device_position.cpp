#include "core/services/location/device_position.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QGeoPositionInfoSource>

#include <chrono>

namespace zelmor {

namespace {

std::unique_ptr<DevicePositionSource> &installed()
{
    static std::unique_ptr<DevicePositionSource> source = std::make_unique<DevicePositionSource>();
    return source;
}

} // namespace

DevicePositionSource::~DevicePositionSource() = default;

QCoro::Task<std::optional<DevicePosition>> DevicePositionSource::lastKnown()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<DevicePosition>> DevicePositionSource::current(int timeLimitMs)
{
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!source)
        co_return std::nullopt;
    // Medium accuracy: no satellites needed for a position shared with the channel.
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    // An error ends the wait with an empty fix, as a time-out does.
    QGeoPositionInfoSource *raw = source.get();
    QObject::connect(raw, &QGeoPositionInfoSource::errorOccurred, raw,
        [raw](QGeoPositionInfoSource::Error) { Q_EMIT raw->positionUpdated(QGeoPositionInfo()); });
    // So does quitting: nothing is left waiting on a position when the application ends.
    if (QCoreApplication::instance())
        QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, raw, [raw] { Q_EMIT raw->positionUpdated(QGeoPositionInfo()); });
    source->requestUpdate(timeLimitMs);
    const auto update = co_await qCoro(raw, &QGeoPositionInfoSource::positionUpdated, std::chrono::milliseconds(timeLimitMs + 500));
    if (!update || !update->isValid() || !update->coordinate().isValid())
        co_return std::nullopt;
    co_return DevicePosition { update->coordinate().latitude(), update->coordinate().longitude(), 0.0 };
}

DevicePositionSource &DevicePositionSource::instance()
{
    return *installed();
}

void DevicePositionSource::setInstance(std::unique_ptr<DevicePositionSource> source)
{
    installed() = source ? std::move(source) : std::make_unique<DevicePositionSource>();
}

} // namespace zelmor
