#pragma once

#include "core/network/http_client.h"

#include <QCoroTask>
#include <QUrl>

namespace zelmor {

// The proxy rule of every HTTP client of the process: no proxy on this build.
class DeviceProxy
{
public:
    static DeviceProxy &instance();
    // "DIRECT" for every URL.
    [[nodiscard]] QString findProxy(const QUrl &url) const;
    // Nothing to read on this build; start-up and the connection check call it anyway.
    QCoro::Task<> refresh();
};

// Process-wide HTTP overrides: every client's connections follow DeviceProxy.
class DeviceProxyHttpOverrides : public HttpOverrides
{
public:
    QNetworkAccessManager *createHttpClient() override;
    // Installs the overrides for the rest of the process (once, before the first request).
    static void install();
};

} // namespace zelmor
