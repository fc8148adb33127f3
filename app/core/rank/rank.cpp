#include "core/rank/rank.h"

#include <algorithm>

namespace zelmor {

int Rank::of(std::optional<qint64> value)
{
    if (!value)
        return lowest;
    return int(std::clamp<qint64>(*value, lowest, highest));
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
