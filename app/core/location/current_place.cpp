/*
 * Reads the device's position in a fixed order: the service switch, the permission, a fresh fix
 * and then the last known position. A switched-off service or a refusal ends the read at once,
 * while a missing fix or an exception in any of the earlier steps leads on to the last known
 * position.
 */
#include "core/location/current_place.h"

#include "core/permissions/platform_permissions.h"
#include "core/services/location/device_position.h"

namespace zelmor {

QCoro::Task<CurrentPlace> CurrentPlace::read()
{
    try {
        if (!co_await PlatformPermissions::locationServiceEnabled())
            co_return CurrentPlace { PlaceOutcome::off };
        PermissionStatus status = co_await PlatformPermissions::status(Permission::locationWhenInUse);
        // Denied for good is not asked again.
        if (status == PermissionStatus::denied)
            status = co_await PlatformPermissions::request(Permission::locationWhenInUse);
        // Tested after the request, so a refusal given just now and one stored for good end alike.
        if (status == PermissionStatus::denied || status == PermissionStatus::permanentlyDenied)
            co_return CurrentPlace { PlaceOutcome::refused };
        const auto fix = co_await DevicePositionSource::instance().current(positionLimitMs);
        if (fix)
            co_return CurrentPlace { PlaceOutcome::ok, fix->latitude, fix->longitude };
    } catch (...) {
        // Falls back to the last known position below.
    }
    try {
        const auto last = co_await DevicePositionSource::instance().lastKnown();
        if (last)
            co_return CurrentPlace { PlaceOutcome::ok, last->latitude, last->longitude };
    } catch (...) { }
    // Reached when neither source gave a position; both coordinates stay unset.
    co_return CurrentPlace { PlaceOutcome::failed };
}

} // namespace zelmor
