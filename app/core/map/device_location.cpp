#include "core/map/device_location.h"

#include "core/helper/errors/errors.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/location_telemetry_policy.h"
#include "core/services/location/platform_position_source.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QGeoPositionInfoSource>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>

Q_LOGGING_CATEGORY(lcDeviceLocation, "zelmor.location")

namespace zelmor {

namespace {

// How long one read may take before it counts as failed.
constexpr int readLimitMs = 15'000;

class LocationServiceDisabled : public std::exception
{
};

std::unique_ptr<DeviceLocationPlatform> &installed()
{
    static std::unique_ptr<DeviceLocationPlatform> platform = std::make_unique<DeviceLocationPlatform>();
    return platform;
}

// One read at a time across the process: the start-up flow, locate-me and other screens share it.
bool readInProgress = false;

QGeoPositionInfoSource::PositioningMethods methodsFor(LocationAccuracy accuracy)
{
    // Medium asks for satellites too when there are any; low is content with the network's guess.
    return accuracy == LocationAccuracy::low ? QGeoPositionInfoSource::NonSatellitePositioningMethods
                                             : QGeoPositionInfoSource::AllPositioningMethods;
}

} // namespace

LocationSettings LocationSettings::fromDecision(const LocationTelemetryDecision &decision)
{
    return { decision.accuracyM > 50 ? LocationAccuracy::low : LocationAccuracy::medium, decision.distanceFilterM };
}

DeviceLocationPlatform::~DeviceLocationPlatform() = default;

QCoro::Task<bool> DeviceLocationPlatform::isSwitchedOn()
{
    co_return co_await PlatformPermissions::locationServiceEnabled();
}

QCoro::Task<bool> DeviceLocationPlatform::permissionDenied()
{
    const PermissionStatus status = co_await PlatformPermissions::status(Permission::location);
    co_return status == PermissionStatus::denied || status == PermissionStatus::permanentlyDenied;
}

QCoro::Task<LocationFix> DeviceLocationPlatform::current(LocationSettings settings)
{
    std::unique_ptr<QGeoPositionInfoSource> source(createSource());
    if (!source)
        throw StateError(QStringLiteral("no position source"));
    source->setPreferredPositioningMethods(methodsFor(settings.accuracy));
    QGeoPositionInfoSource *raw = source.get();
    bool closed = false;
    // An error ends the wait with an empty fix; a closed source reads as a switched-off service.
    QObject::connect(raw, &QGeoPositionInfoSource::errorOccurred, raw, [raw, &closed](QGeoPositionInfoSource::Error error) {
        closed = error == QGeoPositionInfoSource::ClosedError;
        Q_EMIT raw->positionUpdated(QGeoPositionInfo());
    });
    if (QCoreApplication::instance())
        QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, raw, [raw] { Q_EMIT raw->positionUpdated(QGeoPositionInfo()); });
    // Asked on the next turn of the loop: a source that answers at once must find us listening.
    QTimer::singleShot(0, raw, [raw] { raw->requestUpdate(readLimitMs); });
    const auto update = co_await qCoro(raw, &QGeoPositionInfoSource::positionUpdated, std::chrono::milliseconds(readLimitMs + 500));
    if (closed)
        throw LocationServiceDisabled();
    if (!update || !update->isValid() || !update->coordinate().isValid())
        throw StateError(QStringLiteral("no position"));
    co_return LocationFix { update->coordinate().latitude(), update->coordinate().longitude() };
}

QCoro::Task<bool> DeviceLocationPlatform::openTheLocationSwitch()
{
    // A desktop has no switch of its own to open.
    qCInfo(lcDeviceLocation) << "no location settings page to open on this desktop";
    co_return false;
}

QGeoPositionInfoSource *DeviceLocationPlatform::createSource()
{
    return createPlatformPositionSource();
}

void DeviceLocation::setPlatform(std::unique_ptr<DeviceLocationPlatform> platform)
{
    installed() = platform ? std::move(platform) : std::make_unique<DeviceLocationPlatform>();
}

DeviceLocationPlatform &DeviceLocation::platform()
{
    return *installed();
}

QCoro::Task<bool> DeviceLocation::isSwitchedOn()
{
    try {
        co_return co_await platform().isSwitchedOn();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> DeviceLocation::openTheLocationSwitch()
{
    try {
        co_return co_await platform().openTheLocationSwitch();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::pair<LocationReadiness, std::optional<LocationFix>>> DeviceLocation::read(LocationSettings settings)
{
    using Result = std::pair<LocationReadiness, std::optional<LocationFix>>;
    if (readInProgress)
        co_return Result { LocationReadiness::alreadyAsking, std::nullopt };
    readInProgress = true;
    struct ClearFlag
    {
        ~ClearFlag() { readInProgress = false; }
    } clearFlag;
    try {
        if (!co_await isSwitchedOn())
            co_return Result { LocationReadiness::switchedOff, std::nullopt };
        if (co_await platform().permissionDenied())
            co_return Result { LocationReadiness::notAllowed, std::nullopt };
        const LocationFix fix = co_await platform().current(settings);
        co_return Result { LocationReadiness::ready, fix };
    } catch (const LocationServiceDisabled &) {
        co_return Result { LocationReadiness::switchedOff, std::nullopt };
    } catch (...) {
        co_return Result { LocationReadiness::notAllowed, std::nullopt };
    }
}

DevicePositionStream::DevicePositionStream(QGeoPositionInfoSource *source, LocationSettings settings, QObject *parent)
    : QObject(parent)
    , _source(source)
    , _settings(settings)
{
    if (!_source)
        return;
    _source->setParent(nullptr);
    _source->setPreferredPositioningMethods(methodsFor(settings.accuracy));
    connect(_source.get(), &QGeoPositionInfoSource::positionUpdated, this, &DevicePositionStream::onUpdate);
    // Started on the next turn: a source may deliver its first fix at once, before the maker has
    // connected to the stream, and the same place again is held back by the distance filter.
    QMetaObject::invokeMethod(
        this, [this] { _source->startUpdates(); }, Qt::QueuedConnection);
}

DevicePositionStream::~DevicePositionStream()
{
    if (_source)
        _source->stopUpdates();
}

void DevicePositionStream::onUpdate(const QGeoPositionInfo &info)
{
    if (!info.isValid() || !info.coordinate().isValid())
        return;
    const QGeoCoordinate here = info.coordinate();
    // The distance filter: a fix closer than it to the last one delivered is not news.
    if (_last && here.distanceTo(QGeoCoordinate(_last->latitude, _last->longitude)) < _settings.distanceFilterM)
        return;
    _last = LocationFix { here.latitude(), here.longitude() };
    Q_EMIT position(here.latitude(), here.longitude());
}

} // namespace zelmor
