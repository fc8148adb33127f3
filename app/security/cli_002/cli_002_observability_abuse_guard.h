#pragma once

#include "core/time/clock.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace zelmor {

struct Cli002ObservabilityAbuseDecision
{
    bool allowed = false;
};

// Limits how often one kind of report may go out: a sliding window of admitted attempts per
// bucket, at most `bucketLimit` buckets, the one touched longest ago evicted first.
class Cli002ObservabilityAbuseGuard
{
public:
    static constexpr int defaultBucketLimit = 256;

    explicit Cli002ObservabilityAbuseGuard(Clock &clock = Clock::instance(), int bucketLimit = defaultBucketLimit);

    Cli002ObservabilityAbuseDecision recordAttempt(const QString &bucketKey, int limit, qint64 windowMs);

    [[nodiscard]] int bucketCount() const { return int(_buckets.size()); }
    [[nodiscard]] bool hasBucket(const QString &key) const;

private:
    struct BucketState
    {
        QString key;
        QList<QDateTime> attempts; // oldest first
        qint64 windowMs = 0;
        QDateTime lastTouchedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    };

    Clock &_clock;
    int _bucketLimit;
    std::vector<BucketState> _buckets; // insertion order
};

} // namespace zelmor
