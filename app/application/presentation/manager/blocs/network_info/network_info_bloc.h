#pragma once

#include "core/network/connectivity_service.h"
#include "core/state/state_holder.h"
#include "core/time/clock.h"

#include <QList>

#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

class NetworkInfo;

struct NetworkInfoState
{
    bool connected = true;
    bool operator==(const NetworkInfoState &) const = default;
};

// Asks for a fresh check; a burst of them gives one check, 2 s after the last.
struct CheckNetwork
{
    bool operator==(const CheckNetwork &) const = default;
};

// The platform's connectivity changes as one online/offline flag, for screens that show it.
class NetworkInfoBloc : public StateHolder<NetworkInfoState, std::variant<CheckNetwork, std::monostate>>
{
public:
    static constexpr qint64 changeDelayMs = 1000;
    static constexpr qint64 debounceMs = 2000;

    NetworkInfoBloc(ConnectivityService &connectivity, std::shared_ptr<NetworkInfo> networkInfo, Clock &clock = Clock::instance(),
        QObject *parent = nullptr);

    void add(CheckNetwork event);
    // Ends the connectivity subscription, then closes.
    void close() override;

protected:
    // std::monostate is the debounced check itself, added only by this holder.
    QCoro::Task<> onEvent(std::variant<CheckNetwork, std::monostate> event) override;

private:
    void onConnectivityChanged(const QList<ConnectivityResult> &results);

    std::shared_ptr<NetworkInfo> _networkInfo;
    Clock &_clock;
    QMetaObject::Connection _connectivitySubscription;
    std::optional<QList<ConnectivityResult>> _lastResults;
    TimerId _debounce = 0;
};

} // namespace zelmor
