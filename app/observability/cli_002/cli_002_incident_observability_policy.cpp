/*
 * Turns the customer configuration into one decision for incident reports: whether they may go
 * out, why, where to, in what time window and with how much queue space. The first failed check
 * sets the reason and leaves the other fields at their defaults.
 */
#include "observability/cli_002/cli_002_incident_observability_policy.h"

#include "observability/cli_001/cli_001_reporting_policy.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <algorithm>

namespace zelmor {

Cli002IncidentObservabilityDecision Cli002IncidentObservabilityPolicy::evaluate(const std::optional<CustomerBootstrapConfigModel> &config)
{
    Cli002IncidentObservabilityDecision decision;
    if (!config) {
        decision.reason = QStringLiteral("policy_unavailable");
        return decision;
    }
    if (!config->telemetryPolicy().enabled) {
        decision.reason = QStringLiteral("policy_disabled");
        return decision;
    }
    const QString path = config->reportEndpoints().value(Cli001ReportingPolicy::incidentKind).trimmed();
    if (path.isEmpty() || !Cli001SensitiveDataGuard::isSafeRelativeEndpoint(path)) {
        decision.reason = QStringLiteral("endpoint_unavailable");
        return decision;
    }
    decision.allowed = true;
    decision.reason = QStringLiteral("allowed");
    decision.endpointPath = path;
    // The window is in milliseconds and never below the minimum: 10 seconds gives 30'000, 60
    // seconds gives 60'000.
    decision.windowMs = std::max(minimumWindowMs, config->telemetryPolicy().sampleIntervalSeconds * 1000);
    const qint64 items = config->telemetryPolicy().maxOfflineItems;
    // Negative limits become 0, which means no queueing.
    decision.maxOfflineItems = items < 1 ? 0 : int(items);
    return decision;
}

} // namespace zelmor
