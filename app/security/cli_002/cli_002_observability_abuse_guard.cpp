/*
 * Counts admitted attempts per key in memory and refuses one once its window is full. Each call
 * first prunes all buckets and drops the empty ones, then finds or makes the caller's bucket,
 * evicting another if there is no room, and only then decides.
 */
#include "security/cli_002/cli_002_observability_abuse_guard.h"

#include <algorithm>

namespace zelmor {

namespace {
void dropOlderThan(QList<QDateTime> &attempts, const QDateTime &now, qint64 windowMs)
{
    // An attempt exactly windowMs old is already out.
    attempts.removeIf([&](const QDateTime &t) { return t.msecsTo(now) >= windowMs; });
}
} // namespace

Cli002ObservabilityAbuseGuard::Cli002ObservabilityAbuseGuard(Clock &clock, int bucketLimit)
    : _clock(clock)
    , _bucketLimit(bucketLimit)
{ }

bool Cli002ObservabilityAbuseGuard::hasBucket(const QString &key) const
{
    return std::any_of(_buckets.begin(), _buckets.end(), [&](const BucketState &b) { return b.key == key; });
}

Cli002ObservabilityAbuseDecision Cli002ObservabilityAbuseGuard::recordAttempt(const QString &bucketKey, int limit, qint64 windowMs)
{
    const QDateTime now = _clock.nowUtc();
    for (BucketState &bucket : _buckets)
        dropOlderThan(bucket.attempts, now, bucket.windowMs);
    std::erase_if(_buckets, [](const BucketState &b) { return b.attempts.isEmpty(); });

    auto found = std::find_if(_buckets.begin(), _buckets.end(), [&](const BucketState &b) { return b.key == bucketKey; });
    if (found == _buckets.end()) {
        // The empty check keeps a limit of 0 from erasing out of an empty vector.
        if (int(_buckets.size()) >= _bucketLimit && !_buckets.empty()) {
            // Oldest touch goes; among equal times the one inserted last.
            auto victim = _buckets.begin();
            for (auto it = _buckets.begin(); it != _buckets.end(); ++it) {
                // With touch times 10, 20, 10 the third bucket goes, because "<=" moves the choice
                // on to the later of equals.
                if (it->lastTouchedAt <= victim->lastTouchedAt)
                    victim = it;
            }
            _buckets.erase(victim);
        }
        _buckets.push_back(BucketState { bucketKey, {}, 0, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) });
        found = std::prev(_buckets.end());
    }
    BucketState &bucket = *found;
    bucket.lastTouchedAt = now;
    bucket.windowMs = std::max(bucket.windowMs, windowMs);
    dropOlderThan(bucket.attempts, now, windowMs);
    // A refused attempt is not recorded, so repeated tries do not lengthen the wait.
    if (bucket.attempts.size() < limit) {
        bucket.attempts.append(now);
        return { true };
    }
    return { false };
}

} // namespace zelmor
