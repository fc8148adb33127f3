#pragma once

#include "core/network/http_client.h"
#include "core/time/clock.h"

#include <memory>
#include <vector>

namespace zelmor {

// Re-sends a request that failed for a passing reason, at most `maxAttempts` times, after a
// short or server-requested pause, through the same client (so every step runs again).
class CustomerRetryInterceptor : public HttpInterceptor
{
public:
    static inline const QString attemptOption = QStringLiteral("zelmor_retry_attempt");

    // The client is held weakly: it owns this step.
    CustomerRetryInterceptor(
        std::weak_ptr<HttpClient> client, int maxAttempts, std::vector<qint64> delaysMs, Clock &clock = Clock::instance());

    QCoro::Task<HttpErrorStep> onError(HttpRequestError error) override;

private:
    std::weak_ptr<HttpClient> _client;
    int _maxAttempts;
    std::vector<qint64> _delaysMs;
    Clock &_clock;
};

} // namespace zelmor
