#include "core/members/members_neighbours.h"

#include "core/helper/errors/errors.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcMembers, "zelmor.members")
}

MembersNeighbours::~MembersNeighbours() = default;

void MembersNeighbours::rememberStanding(qint64 accountId, qint64 rank, qint64 teamRank)
{
    qCInfo(lcMembers) << "ranks of" << accountId << "are" << rank << teamRank << "but this build has no rank registry to keep them";
}

QCoro::Task<std::optional<QList<DirectoryMember>>> UnbuiltMembersNeighbours::findPeople(QString)
{
    throw StateError(QStringLiteral("The members directory is not in this build: people search"));
    co_return std::nullopt;
}

} // namespace zelmor
