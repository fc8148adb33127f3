/*
 * Gathers what the location telemetry policy needs to decide about sharing a position in a
 * channel. currentLocationPermissionState() reduces the platform's answers to one permission
 * state, of the type that channelLocationDecision() takes. That function adds the feature snapshot
 * and telemetry policy from the preferences and leaves the decision to the policy's evaluate().
 */
#include "core/permissions/location_sharing.h"

#include "core/permissions/platform_permissions.h"
#include "core/policy/customer_feature_policy.h"

namespace zelmor {

QCoro::Task<LocationTelemetryPermissionState> currentLocationPermissionState()
{
    try {
        // Asked first, so a switched-off position service is reported as such even when the
        // permission is granted.
        if (!co_await PlatformPermissions::locationServiceEnabled())
            co_return LocationTelemetryPermissionState::serviceDisabled;
        // Awaited before the switch: GCC 12 never frees this frame when the co_await sits in the
        // switch's condition.
        const PermissionStatus status = co_await PlatformPermissions::status(Permission::locationWhenInUse);
        switch (status) {
        case PermissionStatus::granted:
            co_return LocationTelemetryPermissionState::granted;
        case PermissionStatus::permanentlyDenied:
            co_return LocationTelemetryPermissionState::permanentlyDenied;
        case PermissionStatus::restricted:
            co_return LocationTelemetryPermissionState::restricted;
        case PermissionStatus::limited:
            co_return LocationTelemetryPermissionState::limited;
        case PermissionStatus::denied:
            co_return LocationTelemetryPermissionState::denied;
        // Shares the exit below with a thrown exception, so both give unavailable.
        case PermissionStatus::unavailable:
            break;
        }
    } catch (...) { }
    co_return LocationTelemetryPermissionState::unavailable;
}

LocationTelemetryDecision channelLocationDecision(
    const SharedPrefsStorageService &prefs, LocationTelemetryPermissionState permission, bool constrained, const QDateTime &now)
{
    LocationTelemetryPolicyInput input;
    input.featureSnapshot = CustomerFeaturePolicySnapshot::fromPrefs(prefs, now);
    // Without a stored configuration the input keeps its default telemetry policy.
    if (const auto config = CustomerFeaturePolicySnapshot::storedConfig(prefs))
        input.telemetryPolicy = config->telemetryPolicy();
    input.permissionState = permission;
    input.purpose = LocationTelemetryPurpose::channelPresence;
    input.mode = LocationTelemetryMode::foreground;
    input.constrained = constrained;
    return LocationTelemetryPolicy().evaluate(input);
}

} // namespace zelmor
