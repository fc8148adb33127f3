/*
 * Builds the client options that carry the given base URL and the shared connect, receive and send
 * limits; everything else keeps its default.
 */
#include "core/network/customer_http_policy.h"

namespace zelmor {

HttpClientOptions CustomerHttpPolicy::baseOptions(const QString &baseUrl)
{
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeoutMs = connectTimeoutMs;
    options.receiveTimeoutMs = receiveTimeoutMs;
    options.sendTimeoutMs = sendTimeoutMs;
    return options;
}

} // namespace zelmor
