/*
 * Turns connectivity changes and requests for a check into one connected flag, which is taken from
 * a probe and not from the reported connection types. Both routes meet in add(), whose debounce
 * timer queues the std::monostate event that runs the probe in onEvent.
 */
#include "application/presentation/manager/blocs/network_info/network_info_bloc.h"

#include "core/network/network_info.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>

namespace zelmor {

NetworkInfoBloc::NetworkInfoBloc(ConnectivityService &connectivity, std::shared_ptr<NetworkInfo> networkInfo, Clock &clock, QObject *parent)
    : StateHolder(NetworkInfoState { true }, parent)
    , _networkInfo(std::move(networkInfo))
    , _clock(clock)
{
    if (!_networkInfo)
        throw StateError(QStringLiteral("NetworkInfoBloc needs the network probe."));
    _connectivitySubscription = QObject::connect(&connectivity, &ConnectivityService::connectivityChanged, this,
        [this](const QList<ConnectivityResult> &results) { onConnectivityChanged(results); });
}

void NetworkInfoBloc::onConnectivityChanged(const QList<ConnectivityResult> &results)
{
    // A repeat of the last report starts no check; the first report always passes, as nothing is
    // stored yet.
    if (_lastResults && *_lastResults == results)
        return;
    _lastResults = results;
    // This delay comes on top of the debounce. A change at 0 ms calls add() at 1000 and would
    // probe at 3000; a second change at 500 calls add() at 1500, so the one probe runs at 3500.
    _clock.schedule(changeDelayMs, this, [this, results] {
        QStringList names;
        for (ConnectivityResult result : results)
            names << connectivityResultName(result);
        qDebug().noquote() << "Connectivity Result after delay: [" + names.join(QStringLiteral(", ")) + "]";
        add(CheckNetwork {});
    });
}

void NetworkInfoBloc::add(CheckNetwork)
{
    // close() does not cancel the delayed call from onConnectivityChanged, which may still arrive
    // here and must not start a timer.
    if (isClosed())
        return;
    _clock.cancel(_debounce);
    _debounce = _clock.schedule(debounceMs, this, [this] {
        _debounce = 0;
        StateHolder::add(std::monostate {});
    });
}

void NetworkInfoBloc::close()
{
    QObject::disconnect(_connectivitySubscription);
    _clock.cancel(_debounce);
    _debounce = 0;
    StateHolder::close();
}

QCoro::Task<> NetworkInfoBloc::onEvent(std::variant<CheckNetwork, std::monostate> event)
{
    // A CheckNetwork queued directly on the base class is sent through the debounce as well.
    if (std::holds_alternative<CheckNetwork>(event)) {
        add(CheckNetwork {});
        co_return;
    }
    QPointer<NetworkInfoBloc> self(this);
    const bool connected = co_await _networkInfo->isConnected();
    if (!self)
        co_return;
    // The state starts as connected, so a first probe that succeeds emits nothing.
    if (connected != state().connected)
        emitState(NetworkInfoState { connected });
    qDebug().noquote() << "Network Status ==> "
            + (connected ? QStringLiteral("Data connection is available.") : QStringLiteral("You are disconnected from the internet."));
}

} // namespace zelmor
