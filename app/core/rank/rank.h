#pragma once

#include "core/rank/rank_reason.h"

#include <optional>

namespace zelmor {

// Rank arithmetic: a rank is a whole number from 1 (lowest) to 10 (highest).
class Rank
{
public:
    static constexpr int lowest = 1;
    static constexpr int highest = 10;

    // The value clamped into 1..10; none gives 1.
    static int of(std::optional<qint64> value);
    // Why the floor holder outranks me, each rank clamped first: a higher holder team rank is
    // `team`; other differing team ranks `neither`; equal team ranks and a higher holder rank
    // `person`, else `neither`.
    static RankReason why(qint64 myTeamRank, qint64 myRank, qint64 holderTeamRank, qint64 holderRank);
};

} // namespace zelmor
