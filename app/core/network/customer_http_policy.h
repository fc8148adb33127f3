#pragma once

#include "core/network/http_types.h"

#include <array>

namespace zelmor {

// Transport limits shared by the update client and every one-shot client.
class CustomerHttpPolicy
{
public:
    static constexpr qint64 connectTimeoutMs = 10'000;
    static constexpr qint64 receiveTimeoutMs = 20'000;
    static constexpr qint64 sendTimeoutMs = 10'000;
    // Pauses before the first and the second re-send of a failed request.
    static constexpr std::array<qint64, 2> retryDelaysMs { 250, 750 };

    static HttpClientOptions baseOptions(const QString &baseUrl);
    // Whether a failed request may be sent again (customer_http_policy_retry.cpp).
    static bool shouldRetry(const HttpRequestError &error);
    // The pause the server asked for in "retry-after", when it is between 1 and 120 s.
    static std::optional<qint64> waitFor(const HttpRequestError &error);
};

} // namespace zelmor
