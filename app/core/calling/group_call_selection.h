#pragma once

#include <QList>
#include <QSet>

namespace zelmor {

// Why a person cannot be picked for a group call.
enum class GroupCallPickRefusal { none, self, blocked };

// Self first, then a person the user has blocked (`BlockedUsers::ids`); only none may be picked.
GroupCallPickRefusal groupCallPickRefusal(qint64 personId, qint64 ownId, const QSet<qint64> &blockedIds);

// The picked ids that are still pickable, in the order they were picked.
QList<qint64> pruneGroupCallSelection(const QList<qint64> &picked, const QList<qint64> &pickable);

} // namespace zelmor
