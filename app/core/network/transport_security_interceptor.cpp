/*
 * Checks each request's URL before it goes on: encrypted schemes pass to any host, cleartext ones
 * only to the local machine, and a refused request ends as a cancel error with its own code.
 */
#include "core/network/transport_security_interceptor.h"

namespace zelmor {

bool TransportSecurityInterceptor::isAllowed(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        const QString host = uri.host().toLower();
        return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
    }
    return false;
}

QCoro::Task<HttpRequestStep> TransportSecurityInterceptor::onRequest(HttpRequestOptions request)
{
    if (isAllowed(request.uri()))
        co_return HttpRequestStep::next(std::move(request));
    HttpRequestError refused(HttpErrorKind::cancel, request, QStringLiteral("Refused an insecure (cleartext) request."), std::nullopt,
        QStringLiteral("insecure_transport_blocked"));
    co_return HttpRequestStep::reject(std::move(refused));
}

} // namespace zelmor
