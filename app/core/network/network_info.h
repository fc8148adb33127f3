#pragma once

#include "core/network/connectivity_service.h"

namespace zelmor {

class NetworkInfo
{
public:
    virtual ~NetworkInfo();
    virtual QCoro::Task<bool> isConnected() = 0;
};

// Connected unless the platform says the only link is none. Never throws: a platform that cannot
// tell counts as connected, so a broken probe never blocks the app.
class NetworkInfoImpl : public NetworkInfo
{
public:
    explicit NetworkInfoImpl(ConnectivityService &connectivity);
    QCoro::Task<bool> isConnected() override;

private:
    ConnectivityService &_connectivity;
};

} // namespace zelmor
