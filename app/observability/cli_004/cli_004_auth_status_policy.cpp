/*
 * Turns a failure message into what the user sees: a retry key when it is blank, a setup key when
 * it contains a known setup phrase, otherwise the trimmed message itself.
 */
#include "observability/cli_004/cli_004_auth_status_policy.h"

namespace zelmor {

Cli004AuthStatusMessage Cli004AuthStatusPolicy::fromFailureMessage(const QString &message)
{
    const QString trimmed = message.trimmed();
    // Used for matching only; the text shown keeps its case.
    const QString lower = trimmed.toLower();
    if (lower.isEmpty())
        return { true, QStringLiteral("action.tryAgain"), QStringLiteral("unknown_failure") };
    // Keep these in lower case, or they can never match.
    static const char *const setupWords[]
        = { "active server is not configured", "trusted_customer_bootstrap_required", "customer bootstrap verification failed",
              "bootstrap manifest unavailable", "missing_admin_root_key", "trusted bootstrap", "trusted route" };
    for (const char *words : setupWords)
        if (lower.contains(QLatin1String(words)))
            return { true, QStringLiteral("auth.trustedSetupRequired"), QStringLiteral("trusted_setup_required") };
    return { false, trimmed, QStringLiteral("customer_panel_response") };
}

} // namespace zelmor
