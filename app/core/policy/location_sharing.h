#pragma once

// Whether the user's position may be kept, sent or attached right now: the location telemetry
// policy asked with the stored feature policy, the cached configuration and the platform's
// permission. One reader for the channel session and coming-and-going.

#include "core/policy/location_telemetry_policy.h"

#include <QCoroTask>
#include <QDateTime>

namespace zelmor {

class SharedPrefsStorageService;

// The platform's location permission in the policy's words: serviceDisabled when the position
// service is off; any error reads as unavailable.
QCoro::Task<LocationTelemetryPermissionState> currentLocationPermissionState();

// The decision for channel presence in the foreground.
LocationTelemetryDecision channelLocationDecision(
    const SharedPrefsStorageService &prefs, LocationTelemetryPermissionState permission, bool constrained, const QDateTime &now);

} // namespace zelmor
