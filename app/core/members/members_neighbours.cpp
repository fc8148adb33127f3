#include "core/members/members_neighbours.h"

#include "core/helper/errors/errors.h"
#include "core/rank/known_ranks.h"

namespace zelmor {

MembersNeighbours::~MembersNeighbours() = default;

void MembersNeighbours::rememberStanding(qint64 accountId, qint64 rank, qint64 teamRank)
{
    // A card without a rank carries 0.
    KnownRanks::instance().remember(accountId, rank > 0 ? std::optional(rank) : std::nullopt, teamRank);
}

MembersRevision &MembersRevision::instance()
{
    static auto *revision = new MembersRevision(nullptr);
    return *revision;
}

QCoro::Task<std::optional<QList<DirectoryMember>>> UnbuiltMembersNeighbours::findPeople(QString)
{
    throw StateError(QStringLiteral("The members directory is not in this build: people search"));
    co_return std::nullopt;
}

} // namespace zelmor
