/*
 * Turns successive connectivity readings into change events: each reading is reduced to a
 * signature and compared with the one kept from the previous call, and the two signatures decide
 * the reason code.
 */
#include "core/network/ptt_network_transition_tracker.h"

#include "core/network/network_change_watch.h"

namespace zelmor {

QString PttNetworkTransition::reasonCode() const
{
    if (isOffline())
        return QStringLiteral("network_offline");
    if (recoveredFromOffline())
        return QStringLiteral("network_recovered");
    return QStringLiteral("network_transport_changed");
}

QString PttNetworkTransitionTracker::signatureFor(const QList<ConnectivityResult> &results)
{
    return connectivitySignature(results);
}

std::optional<PttNetworkTransition> PttNetworkTransitionTracker::observe(const QList<ConnectivityResult> &results, bool report)
{
    const QString signature = signatureFor(results);
    // Stored even when report is false, so a silent call still moves the baseline.
    const auto previous = std::exchange(_last, signature);
    if (report && previous && *previous != signature)
        return PttNetworkTransition(*previous, signature);
    return std::nullopt;
}

} // namespace zelmor
