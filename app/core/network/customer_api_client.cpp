#include "core/network/customer_api_client.h"

#include "core/config/app_endpoint_registry.h"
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

std::shared_ptr<HttpClient> CustomerApiClient::clientFor(const SharedPrefsStorageService &prefs)
{
    const QString base = ActiveCustomerEndpoint::customerApiBaseUrl(prefs);
    if (_cached && _cachedBase == base)
        return _cached;
    // The replaced client would otherwise keep its connections open for the rest of the process.
    if (_cached)
        _cached->close(false);
    _cached = HttpClient::create(clientOptions(base));
    _cached->addInterceptor(std::make_shared<TransportSecurityInterceptor>());
    _cachedBase = base;
    return _cached;
}

QCoro::Task<std::optional<QString>> CustomerApiClient::token(SharedPrefsStorageService &prefs)
{
    const auto stored = co_await prefs.getSecureStringValue(QStringLiteral("api_token"));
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

} // namespace zelmor
