#pragma once

#include "core/customer_contract/customer_bootstrap_config_model.h"

#include <QString>

#include <optional>

namespace zelmor {

struct Cli002IncidentObservabilityDecision
{
    bool allowed = false;
    // "allowed", "policy_unavailable", "policy_disabled" or "endpoint_unavailable".
    QString reason;
    QString endpointPath;
    qint64 windowMs = 30'000;
    int maxOfflineItems = 0;
};

// Whether error reports may go out under the customer's telemetry policy, and where.
class Cli002IncidentObservabilityPolicy
{
public:
    static constexpr qint64 minimumWindowMs = 30'000;
    static Cli002IncidentObservabilityDecision evaluate(const std::optional<CustomerBootstrapConfigModel> &config);
};

} // namespace zelmor
