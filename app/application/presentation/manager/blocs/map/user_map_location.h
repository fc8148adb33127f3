#pragma once

#include "core/map/device_location.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/location_telemetry_policy.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QQuickItem;

namespace zelmor {

class MapBloc;
class PermissionGateway;
class SharedPrefsStorageService;

// What the location flow shows the user: the two sheets and the two notices.
class LocationPrompts
{
public:
    virtual ~LocationPrompts();
    // The explain sheet: true for Continue.
    virtual QCoro::Task<bool> explain() = 0;
    // The settings guidance sheet; its button opens the app's system settings.
    virtual QCoro::Task<> settingsGuidance() = 0;
    virtual void showBlocked() = 0;
    virtual void showSwitchedOff() = 0;
};

// The sheets over the screen's item and the notices through the app's toasts.
class ScreenLocationPrompts final : public LocationPrompts
{
public:
    explicit ScreenLocationPrompts(QQuickItem *screen);
    QCoro::Task<bool> explain() override;
    QCoro::Task<> settingsGuidance() override;
    void showBlocked() override;
    void showSwitchedOff() override;

private:
    QPointer<QQuickItem> _screen;
};

// The members map's own position: the permission flow when the map opens, the position stream,
// locate-me, and the rule that sends the position through MapBloc only when the location
// telemetry policy allows channel presence in the foreground. Lives as long as the screen.
class UserMapLocation : public QObject
{
    Q_OBJECT
public:
    // Without a gateway the permission requester asks the platform.
    UserMapLocation(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<MapBloc> map,
        std::unique_ptr<LocationPrompts> prompts, PermissionGateway *gateway = nullptr, Clock &clock = Clock::instance(),
        QObject *parent = nullptr);
    ~UserMapLocation() override;

    // Run once when the screen starts.
    QCoro::Task<> checkLocationPermission();
    // The locate-me button.
    QCoro::Task<> goToCurrentLocation();

    [[nodiscard]] std::optional<LocationFix> ownPosition() const { return _ownPosition; }
    [[nodiscard]] bool isListening() const { return _stream != nullptr; }
    // Everything but the device permission allows location.
    [[nodiscard]] bool canUseLocationFeatures() const;

    [[nodiscard]] LocationTelemetryDecision locationPolicyDecision(LocationTelemetryPermissionState permission) const;
    static LocationTelemetryPermissionState permissionStateFromStatus(PermissionStatus status);

Q_SIGNALS:
    void ownPositionChanged();
    // Move the camera to the position; a zoom below 0 keeps the camera's zoom.
    void moveCamera(double latitude, double longitude, double zoom);

private:
    // What the policy allows with the device's permission as it stands, and one reading of the
    // device under it.
    struct AllowedReading
    {
        LocationTelemetryDecision decision;
        LocationReadiness readiness;
        std::optional<LocationFix> position;
    };
    // None when the policy refuses (said to the user when the permission is the reason) or when
    // this object went meanwhile.
    QCoro::Task<std::optional<AllowedReading>> _readIfAllowed();
    void startListeningLocation(const LocationTelemetryDecision &decision);
    void sendLocationToSocket(const LocationFix &position);
    void takePosition(const LocationFix &position);

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<MapBloc> _map;
    std::unique_ptr<LocationPrompts> _prompts;
    PermissionGateway *_gateway;
    Clock &_clock;
    std::optional<LocationFix> _ownPosition;
    std::unique_ptr<DevicePositionStream> _stream;
};

} // namespace zelmor
