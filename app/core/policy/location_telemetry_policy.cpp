/*
 * Decides whether the user's position may be reported and, if so, at what interval, distance and
 * accuracy. evaluate asks the feature snapshot, then the telemetry policy, then the platform
 * permission, and the first refusal supplies the reason. The input's purpose and mode do not
 * affect the result.
 */
#include "core/policy/location_telemetry_policy.h"

#include <algorithm>

namespace zelmor {

namespace {

// Refusals carry the cautious (constrained) figures.
LocationTelemetryDecision refused(QString reason)
{
    // The figures are filled in even on refusal, so callers must test allowed and not the
    // interval.
    return { false, std::move(reason), 120'000, 100, 150 };
}

QString permissionReason(LocationTelemetryPermissionState state)
{
    switch (state) {
    case LocationTelemetryPermissionState::denied:
        return QStringLiteral("location_permission_denied");
    case LocationTelemetryPermissionState::permanentlyDenied:
        return QStringLiteral("location_permission_permanently_denied");
    case LocationTelemetryPermissionState::restricted:
        return QStringLiteral("location_permission_restricted");
    case LocationTelemetryPermissionState::limited:
        return QStringLiteral("location_permission_limited");
    case LocationTelemetryPermissionState::serviceDisabled:
        return QStringLiteral("location_service_disabled");
    case LocationTelemetryPermissionState::unavailable:
        return QStringLiteral("location_permission_unavailable");
    // Covers revoked; evaluate never passes granted.
    default:
        return QStringLiteral("location_permission_revoked");
    }
}

} // namespace

LocationTelemetryDecision LocationTelemetryPolicy::evaluate(const LocationTelemetryPolicyInput &input) const
{
    // Both features must be on; if both are off, the reason names map.
    for (CustomerFeature feature : { CustomerFeature::map, CustomerFeature::locationSharing }) {
        const auto decision = input.featureSnapshot.decision(feature);
        if (!decision.allowed)
            return refused(decision.reason);
    }
    if (!input.telemetryPolicy)
        return refused(QStringLiteral("missing_telemetry_policy"));
    if (!input.telemetryPolicy->enabled)
        return refused(QStringLiteral("telemetry_policy_denied"));
    if (input.permissionState != LocationTelemetryPermissionState::granted)
        return refused(permissionReason(input.permissionState));
    // The server's interval can only lengthen the minimum: 10 s becomes 30,000 ms, 60 s stays
    // 60,000 ms but becomes 120,000 ms when constrained.
    const qint64 sampleMs = input.telemetryPolicy->sampleIntervalSeconds * 1000;
    if (input.constrained)
        return { true, QStringLiteral("location_allowed_constrained"), std::max<qint64>(sampleMs, 120'000), 100, 150 };
    return { true, QStringLiteral("location_allowed"), std::max<qint64>(sampleMs, 30'000), 25, 50 };
}

} // namespace zelmor
