#include "core/helper/iso_time.h"
#include "core/network/customer_http_policy.h"
#include "core/time/clock.h"

#include <QRegularExpression>

namespace zelmor {

namespace {

bool isIdempotentRead(const QString &method)
{
    return method == QLatin1String("GET") || method == QLatin1String("HEAD") || method == QLatin1String("OPTIONS");
}

// Never sent twice: a second password change or a second spend of a rotating refresh token
// is worse than the failure.
bool neverResent(const HttpRequestOptions &request)
{
    const QString path = request.uri().path();
    return path.contains(QLatin1String("/auth/password")) || path.contains(QLatin1String("/session/refresh"));
}

} // namespace

bool CustomerHttpPolicy::shouldRetry(const HttpRequestError &error)
{
    const HttpRequestOptions &request = error.request();
    if (request.extraFlag(QStringLiteral("zelmor_skip_retry")))
        return false;
    const QString method = request.method.toUpper();
    if (!isIdempotentRead(method) && method != QLatin1String("POST"))
        return false;
    if (neverResent(request))
        return false;
    switch (error.kind()) {
    case HttpErrorKind::connectionError:
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::sendTimeout:
        // A POST goes again only when the failure proves it never reached the server: a broken
        // connection or a late answer may follow a request that was already acted on.
        return isIdempotentRead(method) || error.kind() == HttpErrorKind::connectionTimeout || error.neverSent();
    default:
        break;
    }
    const int status = error.statusCode();
    if (status == 408 || status == 425 || status == 502 || status == 503 || status == 504 || status == 429)
        return isIdempotentRead(method);
    return false;
}

std::optional<qint64> CustomerHttpPolicy::waitFor(const HttpRequestError &error)
{
    if (!error.response())
        return std::nullopt;
    const QString value = error.response()->header(QStringLiteral("retry-after")).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(value).hasMatch()) {
        bool ok = false;
        const qint64 seconds = value.toLongLong(&ok);
        if (ok && seconds >= 1 && seconds <= 120)
            return seconds * 1000;
        return std::nullopt;
    }
    const auto when = parseIsoDateTime(value);
    if (!when)
        return std::nullopt;
    const qint64 ms = Clock::instance().nowUtc().msecsTo(when->toUTC());
    if (ms > 0 && ms <= 120'000)
        return ms;
    return std::nullopt;
}

} // namespace zelmor
