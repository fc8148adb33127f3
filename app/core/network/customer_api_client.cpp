#include "core/network/customer_api_client.h"

#include "core/account_scope/session_keys.h"
#include "core/config/app_endpoint_registry.h"
#include "core/network/auth_interceptor.h"
#include "core/network/transport_security_interceptor.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

CustomerApiClient &CustomerApiClient::instance()
{
    static CustomerApiClient client;
    return client;
}

HttpClientOptions CustomerApiClient::clientOptions(const QString &baseUrl)
{
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeoutMs = connectTimeoutMs;
    options.receiveTimeoutMs = receiveTimeoutMs;
    options.sendTimeoutMs = sendTimeoutMs;
    options.persistentConnection = true;
    return options;
}

namespace {

// The client of "no trusted server": callers add the session token themselves, so any other
// base (the production panel, say) would receive a token it was never meant to see.
class TrustRequiredStep : public HttpInterceptor
{
public:
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        HttpRequestError refusal(HttpErrorKind::unknown, request, QStringLiteral("A trusted customer server is required."), std::nullopt,
            AuthInterceptor::trustRequiredCode);
        co_return HttpRequestStep::reject(std::move(refusal));
    }
};

} // namespace

std::shared_ptr<HttpClient> CustomerApiClient::clientFor(SharedPrefsStorageService &prefs)
{
    const QString base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(prefs).value_or(QString());
    if (_cached && _cachedBase == base)
        return _cached;
    // The replaced client would otherwise keep its connections open for the rest of the process.
    if (_cached)
        _cached->close(false);
    _cached = HttpClient::create(clientOptions(base));
    if (base.isEmpty())
        _cached->addInterceptor(std::make_shared<TrustRequiredStep>());
    _cached->addInterceptor(std::make_shared<TransportSecurityInterceptor>());
    // Every subsystem's requests pass it from the start, rather than from whenever some check
    // first attached it: a 401 renews the session once and sends the request again.
    _cached->addInterceptor(std::make_shared<AuthInterceptor>(prefs));
    _cachedBase = base;
    return _cached;
}

QCoro::Task<std::optional<QString>> CustomerApiClient::token(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    const auto stored = co_await prefs.get().getSecureStringValue(SessionKeys::apiToken);
    if (!stored || stored->trimmed().isEmpty())
        co_return std::nullopt;
    co_return stored;
}

void CustomerApiClient::reset()
{
    if (_cached)
        _cached->close(false);
    _cached.reset();
    _cachedBase.reset();
}

HttpOptions CustomerApiClient::timeouts(qint64 receiveTimeoutMs)
{
    HttpOptions options;
    options.receiveTimeoutMs = receiveTimeoutMs;
    return options;
}

HttpOptions CustomerApiClient::reportTimeouts()
{
    HttpOptions options;
    options.connectTimeoutMs = reportConnectTimeoutMs;
    options.sendTimeoutMs = reportSendTimeoutMs;
    options.receiveTimeoutMs = reportReceiveTimeoutMs;
    return options;
}

} // namespace zelmor
