/*
 * Tells whether the device has a network by asking the connectivity service, with a failed check
 * counted as reachable.
 */
#include "core/network/network_info.h"

#include <QLoggingCategory>

namespace zelmor {

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

NetworkInfo::~NetworkInfo() = default;

NetworkInfoImpl::NetworkInfoImpl(ConnectivityService &connectivity)
    : _connectivity(connectivity)
{ }

QCoro::Task<bool> NetworkInfoImpl::isConnected()
{
    std::optional<QList<ConnectivityResult>> links;
    try {
        links = co_await _connectivity.checkConnectivity();
    } catch (...) {
        qCDebug(lcHttp) << "Network connectivity check failed; assuming reachable.";
        co_return true;
    }
    // An empty list counts as connected, and so does none listed beside another link.
    co_return !(links->size() == 1 && links->first() == ConnectivityResult::none);
}

} // namespace zelmor
