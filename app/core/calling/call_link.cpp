/*
 * Weighs the evidence about a call's link from worst to best: the first test that fits returns, so
 * a fast round trip never outweighs a failure or a low word.
 */
#include "core/calling/call_link.h"

namespace zelmor {

CallQuality callQualityFrom(int iceFailures, const QString &linkWord, int reconnectAttempts, std::optional<qint64> roundTripMs)
{
    if (reconnectAttempts >= 1 || iceFailures >= 1)
        return CallQuality::poor;
    const QString word = linkWord.trimmed().toLower();
    if (word == QLatin1String("low") || word == QLatin1String("poor") || word == QLatin1String("bad"))
        return CallQuality::poor;
    if (!roundTripMs)
        return word == QLatin1String("high") || word == QLatin1String("good") ? CallQuality::good : CallQuality::unknown;
    if (*roundTripMs > 399)
        return CallQuality::poor;
    // Only 180 to 399 ms ends here.
    if (*roundTripMs > 179)
        return CallQuality::fair;
    return CallQuality::good;
}

} // namespace zelmor
