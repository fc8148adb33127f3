#pragma once

#include "core/customer_contract/customer_bootstrap_config_model.h"
#include "core/policy/customer_feature_policy.h"

#include <QString>

#include <optional>

namespace zelmor {

// The platform's location permission as the callers map it; `revoked` stands for any state
// this list does not name.
enum class LocationTelemetryPermissionState {
    granted,
    denied,
    permanentlyDenied,
    restricted,
    limited,
    serviceDisabled,
    unavailable,
    revoked
};
enum class LocationTelemetryPurpose { channelPresence };
enum class LocationTelemetryMode { foreground };

struct LocationTelemetryPolicyInput
{
    CustomerFeaturePolicySnapshot featureSnapshot;
    std::optional<CustomerTelemetryPolicyModel> telemetryPolicy; // none when no configuration is cached
    LocationTelemetryPermissionState permissionState = LocationTelemetryPermissionState::denied;
    LocationTelemetryPurpose purpose = LocationTelemetryPurpose::channelPresence;
    LocationTelemetryMode mode = LocationTelemetryMode::foreground;
    bool constrained = false; // the connection is rated low
    bool reserved = false; // carried for the callers, never consulted
};

struct LocationTelemetryDecision
{
    bool allowed = false;
    QString reason;
    qint64 intervalMs = 0; // shortest time between two reports
    int distanceFilterM = 0; // how far the user must move before a new position
    int accuracyM = 0; // desired accuracy
    bool operator==(const LocationTelemetryDecision &) const = default;
};

// Whether location telemetry may run and how often and finely. Pure and stateless.
class LocationTelemetryPolicy
{
public:
    [[nodiscard]] LocationTelemetryDecision evaluate(const LocationTelemetryPolicyInput &input) const;
};

} // namespace zelmor
