/*
 * Decides whether a person may be picked for a group call and trims a selection to those still
 * pickable.
 */
#include "core/calling/group_call_selection.h"

namespace zelmor {

GroupCallPickRefusal groupCallPickRefusal(qint64 personId, qint64 ownId, const QSet<qint64> &blockedIds)
{
    if (personId == ownId)
        return GroupCallPickRefusal::self;
    if (blockedIds.contains(personId))
        return GroupCallPickRefusal::blocked;
    return GroupCallPickRefusal::none;
}

QList<qint64> pruneGroupCallSelection(const QList<qint64> &picked, const QList<qint64> &pickable)
{
    QList<qint64> kept;
    // Looking in kept as well drops repeats: picked 5, 7, 5 with pickable 5, 7 gives 5, 7.
    for (const qint64 id : picked) {
        if (pickable.contains(id) && !kept.contains(id))
            kept.append(id);
    }
    return kept;
}

} // namespace zelmor
