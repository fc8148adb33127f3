/*
 * Keeps the link kinds last reported for the device and turns them into a sentence. refresh stores
 * the service's answer through setLinks with a flag that tells an empty list from a failed query,
 * and describe reads that stored state without asking again.
 */
#include "core/network/device_network.h"

#include <QStringList>

namespace zelmor {

DeviceNetwork &DeviceNetwork::instance()
{
    static DeviceNetwork network;
    return network;
}

DeviceNetwork::DeviceNetwork(ConnectivityService *connectivity)
    : _connectivity(connectivity)
{ }

ConnectivityService &DeviceNetwork::connectivity() const
{
    return _connectivity ? *_connectivity : ConnectivityService::instance();
}

QCoro::Task<> DeviceNetwork::refresh()
{
    // An empty optional stands for a failed query, so a failure wipes the earlier links instead of
    // leaving stale ones.
    std::optional<QList<ConnectivityResult>> links;
    try {
        links = co_await connectivity().checkConnectivity();
    } catch (...) {
        links.reset();
    }
    if (links)
        setLinks(*links, true);
    else
        setLinks({}, false);
}

void DeviceNetwork::setLinks(QList<ConnectivityResult> links, bool known)
{
    _links = std::move(links);
    _known = known;
}

std::optional<QString> DeviceNetwork::describe() const
{
    if (!_known)
        return std::nullopt;
    QStringList names;
    for (const auto link : _links) {
        QString name;
        switch (link) {
        case ConnectivityResult::wifi:
            name = QStringLiteral("wifi");
            break;
        case ConnectivityResult::mobile:
            name = QStringLiteral("mobile data");
            break;
        case ConnectivityResult::ethernet:
            name = QStringLiteral("a cable");
            break;
        case ConnectivityResult::bluetooth:
            name = QStringLiteral("bluetooth");
            break;
        case ConnectivityResult::other:
            name = QStringLiteral("another connection");
            break;
        // Neither has a name to list; a tunnel is reported through inATunnel below.
        case ConnectivityResult::vpn:
        case ConnectivityResult::none:
            continue;
        }
        // Two links of one kind give one name: wifi, wifi and mobile become "wifi and mobile
        // data".
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    const QString joined = names.join(QStringLiteral(" and "));
    if (inATunnel()) {
        return names.isEmpty() ? throughTunnel : throughTunnel + QStringLiteral(", over ") + joined;
    }
    // The list is known here but names nothing, for example when it is empty or holds just none.
    if (names.isEmpty())
        return std::nullopt;
    return QStringLiteral("This app is on ") + joined + QStringLiteral(", not through a tunnel");
}

} // namespace zelmor
