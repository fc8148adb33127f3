#pragma once

// The last call history list in memory, so a reopened history screen draws at once; and the rule
// that lays a fresh or older page over the list.
#include "core/calling/call_records.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace zelmor {

class Clock;

class CallHistoryCache
{
public:
    static constexpr int maxEntries = 120;
    // A write is good for 12 hours.
    static constexpr qint64 goodForSeconds = 43'200;

    static CallHistoryCache &instance();
    // Tests make their own with a virtual clock.
    explicit CallHistoryCache(Clock *clock = nullptr);

    // Keeps the first 120 rows.
    void write(const QList<CallLogEntry> &entries);
    // The rows of a write no older than 12 hours; an older write is dropped and answers none.
    std::optional<QList<CallLogEntry>> read();
    void clear();

    [[nodiscard]] const QList<CallLogEntry> &entries() const { return _entries; }
    [[nodiscard]] const std::optional<QDateTime> &writtenAt() const { return _writtenAt; }

private:
    Clock &_clock() const;
    Clock *_ownClock = nullptr;
    QList<CallLogEntry> _entries;
    std::optional<QDateTime> _writtenAt;
};

// Walks `first`, then `second`; every row has a key (its call id, or for a blank id one made of
// the count of keys met so far, the peer and the time). The result lists every key once, in the
// order it was first met, with its last row. Paging merges (list, older page).
QList<CallLogEntry> mergeCallHistory(const QList<CallLogEntry> &first, const QList<CallLogEntry> &second);

// A refresh: (fresh page, list) in the same order as mergeCallHistory, but a call listed already
// takes the fresh row, so a call first listed while it rang shows how it ended once the server
// says so instead of its ringing row for the cache's 12 hours.
QList<CallLogEntry> mergeFreshCallHistory(const QList<CallLogEntry> &fresh, const QList<CallLogEntry> &listed);

} // namespace zelmor
