#include "core/services/location/device_position.h"
#include "core/services/location/platform_position_source.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QGeoPositionInfoSource>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace zelmor {

namespace {

std::unique_ptr<DevicePositionSource> &installed()
{
    static std::unique_ptr<DevicePositionSource> source = std::make_unique<DevicePositionSource>();
    return source;
}

// The platform's source. Development builds can read a recorded NMEA track instead
// (ZELMOR_NMEA_LOG), so the position paths run end to end on a desktop without a receiver.
QGeoPositionInfoSource *platformSource()
{
#ifndef ZELMOR_RELEASE_TRUST
    if (const QString track = qEnvironmentVariable("ZELMOR_NMEA_LOG"); !track.isEmpty())
        return QGeoPositionInfoSource::createSource(
            QStringLiteral("nmea"), { { QStringLiteral("nmea.source"), QUrl::fromLocalFile(track).toString() } }, nullptr);
#endif
    return QGeoPositionInfoSource::createDefaultSource(nullptr);
}

} // namespace

QGeoPositionInfoSource *createPlatformPositionSource()
{
    return platformSource();
}

DevicePositionSource::~DevicePositionSource() = default;

QCoro::Task<std::optional<DevicePosition>> DevicePositionSource::lastKnown()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<DevicePosition>> DevicePositionSource::current(int timeLimitMs)
{
    std::unique_ptr<QGeoPositionInfoSource> source(platformSource());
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
    // Asked on the next turn of the loop: a source with a fix at hand (a recorded track) answers
    // inside requestUpdate itself, and must find us listening.
    QTimer::singleShot(0, raw, [raw, timeLimitMs] { raw->requestUpdate(timeLimitMs); });
    const auto fix = co_await qCoro(raw, &QGeoPositionInfoSource::positionUpdated, std::chrono::milliseconds(timeLimitMs + 500));
    if (!fix || !fix->isValid() || !fix->coordinate().isValid())
        co_return std::nullopt;
    co_return DevicePosition { fix->coordinate().latitude(), fix->coordinate().longitude(),
        fix->hasAttribute(QGeoPositionInfo::HorizontalAccuracy) ? fix->attribute(QGeoPositionInfo::HorizontalAccuracy) : 0.0,
        fix->timestamp() };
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
