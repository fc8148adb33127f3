/*
 * Passes a person's ranks on to the rank registry and hands out one shared directory change
 * counter, created on first use.
 */
#include "core/members/members_neighbours.h"

#include "core/rank/known_ranks.h"

namespace zelmor {

MembersNeighbours::~MembersNeighbours() = default;

void MembersNeighbours::rememberStanding(qint64 accountId, qint64 rank, qint64 teamRank)
{
    KnownRanks::instance().remember(accountId, rank, teamRank);
}

MembersRevision &MembersRevision::instance()
{
    static auto *revision = new MembersRevision(nullptr);
    return *revision;
}

} // namespace zelmor
