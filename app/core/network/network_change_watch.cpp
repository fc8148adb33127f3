/*
 * Runs a delayed refresh after the device moves to another network. start connects onConnectivity,
 * which reduces each report to a signature; a changed signature other than "none" arms a timer,
 * and the timer starts roadChanged as a detached task. The last signature, the timer id and the
 * busy flag carry the state between these steps.
 */
#include "core/network/network_change_watch.h"

#include "core/async/async.h"
#include "core/network/customer_api_client.h"
#include "core/network/fresh_http_pool.h"

#include <QPointer>

namespace zelmor {

QString connectivitySignature(const QList<ConnectivityResult> &results)
{
    if (results.isEmpty() || results.contains(ConnectivityResult::none))
        return QStringLiteral("none");
    QStringList names;
    for (const auto result : results) {
        const QString name = connectivityResultName(result);
        if (!names.contains(name))
            names << name;
    }
    // Sorting makes the order of the report irrelevant: kinds named b, a, b and a, b both give
    // "a+b".
    names.sort();
    return names.join(QLatin1Char('+'));
}

NetworkChangeWatch &NetworkChangeWatch::instance()
{
    static NetworkChangeWatch watch;
    return watch;
}

NetworkChangeWatch::NetworkChangeWatch(ConnectivityService *connectivity, Clock *clock, QObject *parent)
    : QObject(parent)
    , resetClients([] { CustomerApiClient::instance().reset(); })
    , dropConnections([] { FreshHttpPool::take(); })
    , _connectivity(connectivity)
    , _clock(clock)
{ }

ConnectivityService &NetworkChangeWatch::connectivity() const
{
    return _connectivity ? *_connectivity : ConnectivityService::instance();
}

Clock &NetworkChangeWatch::clock() const
{
    return _clock ? *_clock : Clock::instance();
}

void NetworkChangeWatch::start(Callback callback)
{
    if (!_callback)
        _callback = std::move(callback);
    if (_subscribed)
        return;
    _lastSignature.reset();
    _lastResults.reset();
    try {
        // Connected before subscribing, so a report sent during the subscription is not missed. If
        // subscribing fails the connection is undone, and a later start can try again.
        connect(
            &connectivity(), &ConnectivityService::connectivityChanged, this, &NetworkChangeWatch::onConnectivity, Qt::UniqueConnection);
        _subscribed = connectivity().subscribe();
    } catch (...) {
        _subscribed = false;
    }
    if (!_subscribed)
        disconnect(&connectivity(), &ConnectivityService::connectivityChanged, this, &NetworkChangeWatch::onConnectivity);
}

void NetworkChangeWatch::onConnectivity(const QList<ConnectivityResult> &results)
{
    // Equal consecutive reports are one state.
    if (_lastResults && *_lastResults == results)
        return;
    _lastResults = results;
    const QString signature = connectivitySignature(results);
    // The signature is stored even when it is "none", so losing a network and returning to the
    // same one still counts as a change.
    const auto previous = std::exchange(_lastSignature, signature);
    // The first report is the state at start; losing the network refreshes nothing.
    if (!previous || *previous == signature || signature == QLatin1String("none"))
        return;
    // Each further change restarts the wait: changes at 0 and 400 ms lead to one refresh at 1000
    // ms.
    if (_timer)
        clock().cancel(_timer);
    _timer = clock().schedule(debounceMs, this, [this] {
        _timer = 0;
        startDetached(roadChanged(), QStringLiteral("network_change_watch"));
    });
}

QCoro::Task<> NetworkChangeWatch::roadChanged()
{
    // A call made while a refresh is running is dropped, not queued.
    if (_busy)
        co_return;
    _busy = true;
    // The object may be destroyed while the callback is awaited, so self is checked before members
    // are touched again.
    QPointer<NetworkChangeWatch> self(this);
    if (_callback) {
        try {
            co_await _callback();
        } catch (...) {
            // A failed proxy refresh must not stop the client reset.
        }
    }
    if (!self)
        co_return;
    bool reset = false;
    try {
        resetClients();
        reset = true;
    } catch (...) { }
    // The pool is dropped only after a successful client reset.
    if (reset) {
        try {
            dropConnections();
        } catch (...) { }
    }
    _busy = false;
}

} // namespace zelmor
