/*
 * Turns raw rank numbers into labels, colours and the reason a holder outranks the user. Every
 * path clamps through the same function first, so callers may pass any number. The colour part
 * adjusts a rank's colour to a background by measuring contrast from luminance. Nothing here keeps
 * state that changes.
 */
#include "core/rank/rank.h"

#include <algorithm>
#include <cmath>

namespace zelmor {

int Rank::of(std::optional<qint64> value)
{
    if (!value)
        return lowest;
    // Clamped while still 64 bits wide, so a huge value becomes 10 instead of wrapping in the
    // cast.
    return int(std::clamp<qint64>(*value, lowest, highest));
}

QString Rank::label(qint64 rank)
{
    return QStringLiteral("Rank ") + QString::number(of(rank));
}

double Rank::luminance(const QColor &colour)
{
    // Undoes the sRGB curve, since the weights below apply to linear light.
    const auto linear = [](double channel) { return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double Rank::contrast(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // The 0.05 keeps the divisor above zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor Rank::readableOn(qint64 rank, const QColor &background)
{
    constexpr double enough = 3.0;
    const QColor colour = Rank::colour(rank);
    if (contrast(colour, background) >= enough)
        return colour;
    const QColor target = luminance(background) >= 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const auto mix = [t](double from, double to) { return from + (to - from) * t; };
        const QColor candidate = QColor::fromRgbF(float(mix(colour.redF(), target.redF())), float(mix(colour.greenF(), target.greenF())),
            float(mix(colour.blueF(), target.blueF())), colour.alphaF());
        // Steps of a twentieth from the rank's own colour, stopping at the first that passes, keep
        // as much of its hue as they can.
        if (contrast(candidate, background) >= enough)
            return candidate;
    }
    return target;
}

QColor Rank::colour(qint64 rank)
{
    static const QRgb colours[]
        = { 0xFF7A6A5A, 0xFF5A6478, 0xFF2C8C99, 0xFF2E6FBF, 0xFF8E44AD, 0xFFD96A2B, 0xFFC0392B, 0xFFB06A3B, 0xFF9AA5B1, 0xFFD4A017 };
    return QColor::fromRgba(colours[of(rank) - 1]);
}

RankReason Rank::why(qint64 myTeamRank, qint64 myRank, qint64 holderTeamRank, qint64 holderRank)
{
    const int myTeam = of(myTeamRank);
    const int holderTeam = of(holderTeamRank);
    if (holderTeam > myTeam)
        return RankReason::team;
    // A lower holder team ends it here, even when the holder's own rank is higher.
    if (holderTeam != myTeam)
        return RankReason::neither;
    return of(holderRank) > of(myRank) ? RankReason::person : RankReason::neither;
}

} // namespace zelmor
