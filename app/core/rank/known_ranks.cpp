/*
 * Keeps one process-wide table of clamped ranks by user id. remember and clear change it, the
 * lookups read it, and a user never remembered gives no rank. Each real change raises the revision
 * before the signal goes out, so views that read it in answer see the new number.
 */
#include "core/rank/known_ranks.h"

#include "core/rank/rank.h"

namespace zelmor {

KnownRanks &KnownRanks::instance()
{
    static KnownRanks *ranks = new KnownRanks;
    return *ranks;
}

KnownRanks *KnownRanks::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would own the object and delete it while C++ code still uses it.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

std::optional<int> KnownRanks::rankOf(qint64 userId) const
{
    const auto found = _known.constFind(userId);
    return found == _known.constEnd() ? std::nullopt : std::optional(found->rank);
}

std::optional<int> KnownRanks::teamRankOf(qint64 userId) const
{
    const auto found = _known.constFind(userId);
    return found == _known.constEnd() || found->teamRank <= 0 ? std::nullopt : std::optional(found->teamRank);
}

void KnownRanks::remember(qint64 userId, std::optional<qint64> rank, std::optional<qint64> teamRank)
{
    if (userId <= 0 || !rank || *rank <= 0)
        return;
    // Clamped before the comparison, so a rank of 12 after a stored 10 counts as no change.
    const Standing standing { Rank::of(*rank), teamRank && *teamRank > 0 ? Rank::of(*teamRank) : 0 };
    const auto found = _known.constFind(userId);
    if (found != _known.constEnd() && *found == standing)
        return;
    _known.insert(userId, standing);
    ++_revision;
    emit changed();
}

void KnownRanks::clear()
{
    if (_known.isEmpty())
        return;
    _known.clear();
    ++_revision;
    emit changed();
}

} // namespace zelmor
