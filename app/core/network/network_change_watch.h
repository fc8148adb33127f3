#pragma once

#include "core/network/connectivity_service.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace zelmor {

// "none" for no link; otherwise the distinct kind names, sorted, joined with "+".
QString connectivitySignature(const QList<ConnectivityResult> &results);

// Watches the device's network from start-up; after a move to another network it lets the
// start-up code refresh the proxy, then drops the cached customer API client and the pooled
// connections, so no request goes out on a socket of the old network.
class NetworkChangeWatch : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<std::optional<QString>>()>;
    static constexpr qint64 debounceMs = 600;

    static NetworkChangeWatch &instance();
    explicit NetworkChangeWatch(ConnectivityService *connectivity = nullptr, Clock *clock = nullptr, QObject *parent = nullptr);

    // Subscribes once; only the first callback given is kept.
    void start(Callback callback);
    // The refresh: the callback, then the client reset, then the connection pool.
    QCoro::Task<> roadChanged();

    [[nodiscard]] bool isSubscribed() const { return _subscribed; }
    [[nodiscard]] bool isBusy() const { return _busy; }
    // The refresh steps (tests replace them to watch them run).
    std::function<void()> resetClients;
    std::function<void()> dropConnections;

private:
    void onConnectivity(const QList<ConnectivityResult> &results);
    ConnectivityService &connectivity() const;
    Clock &clock() const;

    ConnectivityService *_connectivity;
    Clock *_clock;
    Callback _callback;
    bool _subscribed = false;
    std::optional<QList<ConnectivityResult>> _lastResults;
    std::optional<QString> _lastSignature;
    TimerId _timer = 0;
    bool _busy = false;
};

} // namespace zelmor
