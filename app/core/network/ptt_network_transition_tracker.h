#pragma once

#include "core/network/connectivity_service.h"

#include <optional>

namespace zelmor {

// One change of the device's links, as the signalling session sees it.
class PttNetworkTransition
{
public:
    PttNetworkTransition(QString previous, QString current)
        : _previous(std::move(previous))
        , _current(std::move(current))
    { }
    [[nodiscard]] const QString &previous() const { return _previous; }
    [[nodiscard]] const QString &current() const { return _current; }
    [[nodiscard]] bool isOffline() const { return _current == QLatin1String("none"); }
    [[nodiscard]] bool recoveredFromOffline() const { return _previous == QLatin1String("none") && !isOffline(); }
    // "network_offline", "network_recovered" or "network_transport_changed".
    [[nodiscard]] QString reasonCode() const;

private:
    QString _previous;
    QString _current;
};

class PttNetworkTransitionTracker
{
public:
    static QString signatureFor(const QList<ConnectivityResult> &results);
    // Records the new state; answers the change only when asked to report and there was a
    // different earlier state.
    std::optional<PttNetworkTransition> observe(const QList<ConnectivityResult> &results, bool report);
    [[nodiscard]] const std::optional<QString> &lastSignature() const { return _last; }

private:
    std::optional<QString> _last;
};

} // namespace zelmor
