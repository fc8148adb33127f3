/*
 * Answers a passing failure by sending a copy of the request through the whole client again. The
 * attempt count travels in the request's extra map, so the nested pass, which reaches this step
 * again when it fails, sees a higher count and stops at the limit.
 */
#include "core/network/customer_retry_interceptor.h"

#include "core/network/customer_http_policy.h"

#include <algorithm>

namespace zelmor {

CustomerRetryInterceptor::CustomerRetryInterceptor(
    std::weak_ptr<HttpClient> client, int maxAttempts, std::vector<qint64> delaysMs, Clock &clock)
    : _client(std::move(client))
    , _maxAttempts(maxAttempts)
    , _delaysMs(std::move(delaysMs))
    , _clock(clock)
{ }

QCoro::Task<HttpErrorStep> CustomerRetryInterceptor::onError(HttpRequestError error)
{
    const int count = int(error.request().extra.value(attemptOption, 0).toLongLong());
    auto client = _client.lock();
    if (!client || count >= _maxAttempts || !CustomerHttpPolicy::shouldRetry(error))
        co_return HttpErrorStep::next(std::move(error));

    HttpRequestOptions copy = error.request();
    copy.followRedirects = true;
    copy.maxRedirects = 5;
    copy.extra.insert(attemptOption, count + 1);

    // A pause the server asked for wins over the list. With delays of 250 and 750, count 0 waits
    // 250 ms, count 1 waits 750 ms, and a higher count stays at the last entry.
    qint64 delay = 0;
    if (const auto asked = CustomerHttpPolicy::waitFor(error))
        delay = *asked;
    else if (!_delaysMs.empty())
        delay = _delaysMs[std::min<size_t>(size_t(count), _delaysMs.size() - 1)];
    co_await _clock.delay(delay);

    // One of the two is set after the try block: the nested pass's answer or its final failure.
    std::optional<HttpResponse> response;
    std::optional<HttpRequestError> failure;
    try {
        response = co_await client->fetch(copy);
    } catch (const HttpRequestError &e) {
        failure = e;
    } catch (...) {
        failure
            = HttpRequestError(HttpErrorKind::unknown, copy, QStringLiteral("Retry failed."), std::nullopt, {}, std::current_exception());
    }
    if (response)
        co_return HttpErrorStep::resolve(std::move(*response));
    co_return HttpErrorStep::next(std::move(*failure));
}

} // namespace zelmor
