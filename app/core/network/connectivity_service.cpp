/*
 * Works out which kinds of link the device is on and reports when they change. Qt's network
 * information answers first; when it has no backend or does not know the reachability, the network
 * interfaces are read instead. The result is a list because a tunnel runs on top of another link
 * and is found by looking at the interfaces in both cases. Change reports take the same reading as
 * a direct check.
 */
#include "core/network/connectivity_service.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace zelmor {

QString connectivityResultName(ConnectivityResult result)
{
    switch (result) {
    case ConnectivityResult::bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectivityResult::wifi:
        return QStringLiteral("wifi");
    case ConnectivityResult::ethernet:
        return QStringLiteral("ethernet");
    case ConnectivityResult::mobile:
        return QStringLiteral("mobile");
    case ConnectivityResult::vpn:
        return QStringLiteral("vpn");
    case ConnectivityResult::other:
        return QStringLiteral("other");
    case ConnectivityResult::none:
        return QStringLiteral("none");
    }
    return QStringLiteral("other");
}

namespace {

// Not owned: a replacement must outlive its use here, and null brings the default back.
// Connections made to the earlier service do not move over.
ConnectivityService *g_service = nullptr;

bool isTunnel(const QNetworkInterface &interface)
{
    // Matches the start of the name only, so "wg0" and "utun3" count as tunnels and "mytun" does
    // not.
    static const QRegularExpression tunnelName(QStringLiteral("^(tun|tap|wg|ipsec|vpn|utun|ppp|tailscale|zt)"));
    return interface.type() == QNetworkInterface::Ppp || tunnelName.match(interface.name()).hasMatch();
}

bool isLive(const QNetworkInterface &interface)
{
    const auto flags = interface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
        && !flags.testFlag(QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty();
}

bool tunnelUp()
{
    for (const auto &interface : QNetworkInterface::allInterfaces())
        if (isLive(interface) && isTunnel(interface))
            return true;
    return false;
}

QNetworkInformation *information()
{
    // Loading is tried once per process and the result kept, so after a failure every later call
    // takes the interface path.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded ? QNetworkInformation::instance() : nullptr;
}

} // namespace

ConnectivityService &ConnectivityService::instance()
{
    static QtConnectivityService defaults;
    return g_service ? *g_service : defaults;
}

void ConnectivityService::setInstance(ConnectivityService *service)
{
    g_service = service;
}

QList<ConnectivityResult> QtConnectivityService::current() const
{
    QList<ConnectivityResult> results;
    if (auto *info = information(); info && info->reachability() != QNetworkInformation::Reachability::Unknown) {
        // Disconnected is reported alone, even when a tunnel interface is still up.
        if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
            return { ConnectivityResult::none };
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi:
            results << ConnectivityResult::wifi;
            break;
        case QNetworkInformation::TransportMedium::Ethernet:
            results << ConnectivityResult::ethernet;
            break;
        case QNetworkInformation::TransportMedium::Cellular:
            results << ConnectivityResult::mobile;
            break;
        case QNetworkInformation::TransportMedium::Bluetooth:
            results << ConnectivityResult::bluetooth;
            break;
        case QNetworkInformation::TransportMedium::Unknown:
            results << ConnectivityResult::other;
            break;
        }
        if (tunnelUp())
            results << ConnectivityResult::vpn;
        return results;
    }
    // No backend: read the interfaces that are up and carry an address.
    for (const auto &interface : QNetworkInterface::allInterfaces()) {
        if (!isLive(interface))
            continue;
        ConnectivityResult kind = ConnectivityResult::other;
        if (isTunnel(interface))
            kind = ConnectivityResult::vpn;
        else if (interface.type() == QNetworkInterface::Wifi)
            kind = ConnectivityResult::wifi;
        else if (interface.type() == QNetworkInterface::Ethernet)
            kind = ConnectivityResult::ethernet;
        // Each kind is listed once: two live Ethernet cards and "wg0" give ethernet and vpn.
        // Mobile and Bluetooth links are not told apart on this path and come out as other.
        if (!results.contains(kind))
            results << kind;
    }
    if (results.isEmpty())
        results << ConnectivityResult::none;
    return results;
}

QCoro::Task<QList<ConnectivityResult>> QtConnectivityService::checkConnectivity()
{
    co_return current();
}

bool QtConnectivityService::subscribe()
{
    auto *info = information();
    // Without a backend there is no change signal to pass on, though current() still works from
    // the interfaces.
    if (!info)
        return false;
    // A second connection would send every change twice.
    if (_subscribed)
        return true;
    _subscribed = true;
    // Reads the state afresh instead of using the signal's argument. One switch of network can
    // fire both signals, so listeners may get the same list twice.
    const auto report = [this] { Q_EMIT connectivityChanged(current()); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
    return true;
}

} // namespace zelmor
