/*
 * Takes the map's user from a permission request to a live own position. checkLocationPermission()
 * goes through policy, device switch, explanation, request and settings in that order, then takes
 * one reading and starts the position stream. goToCurrentLocation() skips the explanation and
 * request steps, takes a single reading and moves the camera. Both rely on _readIfAllowed(), and
 * the fixes from them and from the stream are stored and then sent to the MapBloc if the policy
 * allows it. After a wait, the code checks that the object still exists before it uses a member.
 */
#include "application/presentation/manager/blocs/map/user_map_location.h"

#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/widgets/prompts/prompts.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/app_permission_requester.h"
#include "core/permissions/location_sharing.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QQuickItem>

namespace zelmor {

namespace {

constexpr double locateMeZoom = 7.0;
// Sent as the zoom with stream fixes, so receivers of moveCamera can tell them from the 7.0 sent
// by goToCurrentLocation().
constexpr double keepZoom = -1.0;

// Granted, limited and unavailable give false, so a policy refusal with one of these statuses
// shows no blocked message.
bool showsBlocked(PermissionStatus status)
{
    return status == PermissionStatus::permanentlyDenied || status == PermissionStatus::restricted || status == PermissionStatus::denied;
}

QCoro::Task<PermissionStatus> whileInUseStatus()
{
    co_return co_await PlatformPermissions::status(Permission::locationWhenInUse);
}

QCoro::Task<> openAppSettings()
{
    co_await PlatformPermissions::openSettings();
}

QCoro::Task<> openTheSwitch()
{
    co_await DeviceLocation::openTheLocationSwitch();
}

} // namespace

LocationPrompts::~LocationPrompts() = default;

ScreenLocationPrompts::ScreenLocationPrompts(QQuickItem *screen)
    : _screen(screen)
{ }

QCoro::Task<bool> ScreenLocationPrompts::explain()
{
    co_return co_await PermissionSheets::explain(_screen.data());
}

QCoro::Task<> ScreenLocationPrompts::settingsGuidance()
{
    // The callback is not a coroutine and cannot await, so it starts the settings task detached;
    // it captures nothing and stays valid after these prompts are gone.
    co_await PermissionSheets::openSettingsGuidance(
        _screen.data(), [] { startDetached(openAppSettings(), QStringLiteral("map_location")); });
}

void ScreenLocationPrompts::showBlocked()
{
    const PttLocalizations texts { QLocale() };
    AppNotifications::Options options;
    options.type = AppToastType::error;
    options.dedupeKey = QStringLiteral("location-blocked");
    options.actionLabel = texts.text(QStringLiteral("action.openSettings"));
    options.onAction = [] { startDetached(openAppSettings(), QStringLiteral("map_location")); };
    AppNotifications::instance().show(texts.text(QStringLiteral("permission.locationBlocked")), std::move(options));
}

void ScreenLocationPrompts::showSwitchedOff()
{
    const PttLocalizations texts { QLocale() };
    AppNotifications::Options options;
    options.type = AppToastType::warning;
    options.dedupeKey = QStringLiteral("location-switched-off");
    options.actionLabel = texts.text(QStringLiteral("action.turnOnLocation"));
    options.onAction = [] { startDetached(openTheSwitch(), QStringLiteral("map_location")); };
    AppNotifications::instance().show(texts.text(QStringLiteral("permission.locationServiceOff")), std::move(options));
}

UserMapLocation::UserMapLocation(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<MapBloc> map,
    std::unique_ptr<LocationPrompts> prompts, PermissionGateway *gateway, Clock &clock, QObject *parent)
    : QObject(parent)
    , _prefs(std::move(prefs))
    , _map(std::move(map))
    , _prompts(std::move(prompts))
    , _gateway(gateway)
    , _clock(clock)
{
    if (!_prefs || !_map || !_prompts)
        throw StateError(QStringLiteral("The map's location flow needs the store, the map state holder and its prompts."));
}

UserMapLocation::~UserMapLocation() = default;

LocationTelemetryDecision UserMapLocation::locationPolicyDecision(LocationTelemetryPermissionState permission) const
{
    return channelLocationDecision(*_prefs, permission, false, _clock.nowUtc());
}

bool UserMapLocation::canUseLocationFeatures() const
{
    // Passing granted takes the device permission out of the question, so only the rest of the
    // policy decides; the real permission is looked at later.
    return locationPolicyDecision(LocationTelemetryPermissionState::granted).allowed;
}

LocationTelemetryPermissionState UserMapLocation::permissionStateFromStatus(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::granted:
        return LocationTelemetryPermissionState::granted;
    case PermissionStatus::permanentlyDenied:
        return LocationTelemetryPermissionState::permanentlyDenied;
    case PermissionStatus::restricted:
        return LocationTelemetryPermissionState::restricted;
    case PermissionStatus::limited:
        return LocationTelemetryPermissionState::limited;
    case PermissionStatus::denied:
        return LocationTelemetryPermissionState::denied;
    // Shares the final return with values outside the enumeration, so an unknown status reads as
    // unavailable and never as granted.
    case PermissionStatus::unavailable:
        break;
    }
    return LocationTelemetryPermissionState::unavailable;
}

QCoro::Task<> UserMapLocation::checkLocationPermission()
{
    QPointer<UserMapLocation> self(this);
    if (!canUseLocationFeatures())
        co_return;
    // The switch is tested before the permission: with location off, the user sees the
    // switched-off prompt and no permission request.
    const bool switchedOn = co_await DeviceLocation::isSwitchedOn();
    if (!self)
        co_return;
    if (!switchedOn) {
        _prompts->showSwitchedOff();
        co_return;
    }
    AppPermissionRequester requester(*_prefs, _gateway);
    // The explanation is shown only while no refusal is counted and the permission is not yet
    // granted; declining it ends the flow before the request. After one or more refusals the
    // request follows directly.
    if (requester.refusalCount() == 0) {
        const AppPermissionOutcome present = co_await requester.check();
        if (!self)
            co_return;
        if (present != AppPermissionOutcome::granted) {
            const bool goOn = co_await _prompts->explain();
            if (!self || !goOn)
                co_return;
        }
    }
    AppPermissionOutcome outcome = co_await requester.request();
    if (!self)
        co_return;
    if (outcome == AppPermissionOutcome::needsSettings) {
        co_await _prompts->settingsGuidance();
        if (!self)
            co_return;
        // The user may have changed the permission in the settings, so it is checked again,
        // without a second request.
        outcome = co_await requester.check();
        if (!self)
            co_return;
    }
    if (outcome != AppPermissionOutcome::granted)
        co_return;
    const std::optional<AllowedReading> reading = co_await _readIfAllowed();
    if (!self || !reading)
        co_return;
    // The position is used before the readiness is looked at, so one that arrives along with
    // switchedOff is still stored and offered for sending; the stream then does not start.
    if (reading->position) {
        takePosition(*reading->position);
        sendLocationToSocket(*reading->position);
    }
    if (reading->readiness == LocationReadiness::switchedOff) {
        _prompts->showSwitchedOff();
        co_return;
    }
    startListeningLocation(reading->decision);
}

// Reads the real permission status, applies the policy to it, and only then reads the device. An
// empty result means the object is gone or the policy refused, and any blocked message has been
// shown by then, so callers just return.
QCoro::Task<std::optional<UserMapLocation::AllowedReading>> UserMapLocation::_readIfAllowed()
{
    QPointer<UserMapLocation> self(this);
    const PermissionStatus status = co_await whileInUseStatus();
    if (!self)
        co_return std::nullopt;
    const LocationTelemetryDecision decision = locationPolicyDecision(permissionStateFromStatus(status));
    if (!decision.allowed) {
        if (showsBlocked(status))
            _prompts->showBlocked();
        co_return std::nullopt;
    }
    const auto read = co_await DeviceLocation::read(LocationSettings::fromDecision(decision));
    if (!self)
        co_return std::nullopt;
    co_return AllowedReading { decision, read.first, read.second };
}

void UserMapLocation::startListeningLocation(const LocationTelemetryDecision &decision)
{
    // One stream at most: later calls return here, and the settings made from the first decision
    // stay in use.
    if (_stream)
        return;
    _stream = std::make_unique<DevicePositionStream>(DeviceLocation::platform().createSource(), LocationSettings::fromDecision(decision));
    connect(_stream.get(), &DevicePositionStream::position, this, [this](double latitude, double longitude) {
        const LocationFix fix { latitude, longitude };
        takePosition(fix);
        Q_EMIT moveCamera(latitude, longitude, keepZoom);
        sendLocationToSocket(fix);
    });
}

// The policy is checked for each fix, so a running stream stops feeding the channel session once
// the policy refuses, though the own position is still updated here.
void UserMapLocation::sendLocationToSocket(const LocationFix &position)
{
    // The device permission is not asked again: the position exists only because it was given.
    if (locationPolicyDecision(LocationTelemetryPermissionState::granted).allowed)
        _map->add(SendUserLocation { position.latitude, position.longitude });
}

void UserMapLocation::takePosition(const LocationFix &position)
{
    _ownPosition = position;
    Q_EMIT ownPositionChanged();
}

QCoro::Task<> UserMapLocation::goToCurrentLocation()
{
    QPointer<UserMapLocation> self(this);
    if (!canUseLocationFeatures())
        co_return;
    const std::optional<AllowedReading> reading = co_await _readIfAllowed();
    if (!self || !reading)
        co_return;
    const std::optional<LocationFix> &position = reading->position;
    switch (reading->readiness) {
    case LocationReadiness::ready:
        // Ready without a position changes nothing: no camera move and no message.
        if (position) {
            takePosition(*position);
            sendLocationToSocket(*position);
            Q_EMIT moveCamera(position->latitude, position->longitude, locateMeZoom);
        }
        break;
    case LocationReadiness::switchedOff:
        _prompts->showSwitchedOff();
        break;
    case LocationReadiness::notAllowed:
        _prompts->showBlocked();
        break;
    case LocationReadiness::alreadyAsking:
        break;
    }
}

} // namespace zelmor
