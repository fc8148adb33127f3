/*
 * Turns loudness values into a short text of digits and back into bars for drawing, and words the
 * clock, date and speed texts around them. barsFrom() and fitBars() share sliceOf(), which spreads
 * any number of items over any number of bars. The functions keep no state between calls.
 */
#include "core/chat/voice_levels.h"

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {
// The [start, end) window of slice i of `count` over `length` items, never empty.
std::pair<qsizetype, qsizetype> sliceOf(qsizetype i, qsizetype count, qsizetype length)
{
    // Start rounds down and end rounds up, so neighbours may share items: 100 items in 56 slices
    // begin with [0, 2) and [1, 4). With fewer items than slices, items repeat. The length must be
    // above 0.
    const qsizetype start = (i * length) / count;
    qsizetype end = ((i + 1) * length + count - 1) / count;
    end = std::min(std::max(end, start + 1), length);
    return { start, end };
}
} // namespace

QString barsFrom(const QList<double> &values)
{
    const qsizetype n = values.size();
    if (n == 0)
        return {};
    // The extremes come from single values, not slice means, so with many values the digits may
    // not reach 0 or 9.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double min = *low;
    const double range = *high - min;
    QString out;
    out.reserve(levelDigitCount);
    for (qsizetype i = 0; i < levelDigitCount; ++i) {
        const auto [start, end] = sliceOf(i, levelDigitCount, n);
        double sum = 0;
        for (qsizetype k = start; k < end; ++k)
            sum += values[k];
        const double mean = sum / double(end - start);
        // A flat recording reads as a middling row rather than all silence.
        const double x = std::clamp(range >= 1 ? (mean - min) / range : 0.45, 0.0, 1.0);
        out += QChar(u'0' + int(std::round(x * 9)));
    }
    return out;
}

QList<int> readLevels(const QString &text)
{
    QList<int> digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits << (c.unicode() - u'0');
    }
    return digits;
}

QList<int> fitBars(const QList<int> &digits, int count)
{
    const qsizetype length = digits.size();
    if (count <= 0 || length == 0)
        return {};
    if (count == length)
        return digits;
    QList<int> bars;
    bars.reserve(count);
    for (qsizetype j = 0; j < count; ++j) {
        const auto [start, end] = sliceOf(j, count, length);
        int sum = 0;
        for (qsizetype k = start; k < end; ++k)
            sum += digits[k];
        bars << int(std::round(double(sum) / double(end - start)));
    }
    return bars;
}

int voiceBarCount(double width)
{
    if (width <= 0)
        return 0;
    // A width of 200 gives 40 bars, 10 is raised to 6 and 400 is cut to 64.
    return std::clamp(int(std::floor((width + 2) / 5)), 6, 64);
}

QString voiceClock(qint64 ms)
{
    // Minutes are not split into hours: 65,400 ms reads "1:05" and the upper limit reads
    // "1440:00".
    const qint64 seconds = std::clamp<qint64>(ms / 1000, 0, 86'400);
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString whenItWasSaid(const std::optional<QDateTime> &at, const QDateTime &now)
{
    if (!at || !at->isValid())
        return {};
    const QDateTime local = at->toLocalTime();
    const QString clock = local.toString(QStringLiteral("HH:mm"));
    // Counts calendar days in local time, not spans of 24 hours: 23:50 seen at 00:10 is yesterday.
    // A time in the future gives a negative count and reads as today.
    const qint64 days = local.date().daysTo(now.toLocalTime().date());
    if (days < 1)
        return QStringLiteral("at ") + clock;
    if (days == 1)
        return QStringLiteral("yesterday at ") + clock;
    return QStringLiteral("on ") + local.toString(QStringLiteral("yyyy/MM/dd"));
}

QString speedLabel(double speed)
{
    // The tolerance absorbs rounding errors in a double, so a value a hair off 2 still reads "2X".
    const bool whole = std::abs(speed - std::round(speed)) < 1e-9;
    return (whole ? QString::number(qint64(std::round(speed))) : QString::number(speed, 'g', 4)) + QLatin1Char('X');
}

const QList<VoiceSpeed> &voiceSpeeds()
{
    static const QList<VoiceSpeed> speeds { { 0.5, "Slow" }, { 1.0, "Normal" }, { 1.2, "Medium" }, { 1.5, "Fast" }, { 1.7, "Very fast" },
        { 2.0, "Super fast" } };
    return speeds;
}

} // namespace zelmor
