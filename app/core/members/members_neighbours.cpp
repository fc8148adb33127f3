#include "core/members/members_neighbours.h"

#include "core/helper/errors/errors.h"

namespace zelmor {

MembersNeighbours::~MembersNeighbours() = default;

QCoro::Task<std::optional<QList<DirectoryMember>>> UnbuiltMembersNeighbours::findPeople(QString)
{
    throw StateError(QStringLiteral("The members directory is not in this build: people search"));
    co_return std::nullopt;
}

} // namespace zelmor
