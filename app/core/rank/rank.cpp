#include "core/rank/rank.h"

#include <algorithm>

namespace zelmor {

int Rank::of(std::optional<qint64> value)
{
    if (!value)
        return lowest;
    return int(std::clamp<qint64>(*value, lowest, highest));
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
    if (holderTeam != myTeam)
        return RankReason::neither;
    return of(holderRank) > of(myRank) ? RankReason::person : RankReason::neither;
}

} // namespace zelmor
