#pragma once

#include "core/network/http_client.h"

namespace zelmor {

// Refuses cleartext requests except to this machine: the customer API client never sends a
// token over plain HTTP to another host.
class TransportSecurityInterceptor : public HttpInterceptor
{
public:
    static bool isAllowed(const QUrl &uri);
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override;
    QString key() const override { return QStringLiteral("transport_security"); }
};

} // namespace zelmor
