#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <utility>

class QGeoPositionInfoSource;
class QGeoPositionInfo;

namespace zelmor {

struct LocationTelemetryDecision;

// The outcome of one position read, in index order.
enum class LocationReadiness { ready, switchedOff, notAllowed, alreadyAsking };

enum class LocationAccuracy { low, medium };

// The platform's position-stream settings.
struct LocationSettings
{
    LocationAccuracy accuracy = LocationAccuracy::medium;
    int distanceFilterM = 0;

    // Low accuracy above a 50 m threshold, medium up to it; the decision's distance filter.
    static LocationSettings fromDecision(const LocationTelemetryDecision &decision);
    bool operator==(const LocationSettings &) const = default;
};

struct LocationFix
{
    double latitude = 0.0;
    double longitude = 0.0;
    bool operator==(const LocationFix &) const = default;
};

// The platform side of DeviceLocation: Qt Positioning in production, fakes in tests.
class DeviceLocationPlatform
{
public:
    virtual ~DeviceLocationPlatform();
    virtual QCoro::Task<bool> isSwitchedOn();
    // The platform's own permission; true when it is denied or denied for good.
    virtual QCoro::Task<bool> permissionDenied();
    // One fix with the settings; throws LocationServiceDisabled when the service is off.
    virtual QCoro::Task<LocationFix> current(LocationSettings settings);
    virtual QCoro::Task<bool> openTheLocationSwitch();
    // A new position source for a stream (owned by the caller), or none.
    virtual QGeoPositionInfoSource *createSource();
};

// The small static gateway to the platform's geolocation. One read at a time, process-wide.
class DeviceLocation
{
public:
    DeviceLocation() = delete;

    static QCoro::Task<bool> isSwitchedOn();
    // (ready, position) or (another outcome, none); a read while one runs answers alreadyAsking.
    static QCoro::Task<std::pair<LocationReadiness, std::optional<LocationFix>>> read(LocationSettings settings);
    static QCoro::Task<bool> openTheLocationSwitch();

    // Tests install a platform; nullptr restores Qt Positioning.
    static void setPlatform(std::unique_ptr<DeviceLocationPlatform> platform);
    static DeviceLocationPlatform &platform();
};

// A stream of positions from the platform with the given settings, while it lives.
class DevicePositionStream : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of `source`; none gives a stream that never delivers.
    DevicePositionStream(QGeoPositionInfoSource *source, LocationSettings settings, QObject *parent = nullptr);
    ~DevicePositionStream() override;

Q_SIGNALS:
    void position(double latitude, double longitude);

private:
    void onUpdate(const QGeoPositionInfo &info);
    std::unique_ptr<QGeoPositionInfoSource> _source;
    LocationSettings _settings;
    std::optional<LocationFix> _last;
};

} // namespace zelmor
