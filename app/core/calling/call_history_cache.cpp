/*
 * Holds the last written call history with its time, and merges two lists of rows so that a call
 * with an id appears once. A write replaces the rows as a whole, and a read that finds them too
 * old clears them. Both public merges share one walk and differ only in which row a repeated call
 * keeps.
 */
#include "core/calling/call_history_cache.h"

#include "core/time/clock.h"

#include <QHash>

namespace zelmor {

CallHistoryCache &CallHistoryCache::instance()
{
    static CallHistoryCache cache;
    return cache;
}

CallHistoryCache::CallHistoryCache(Clock *clock)
    : _ownClock(clock)
{ }

Clock &CallHistoryCache::_clock() const
{
    return _ownClock ? *_ownClock : Clock::instance();
}

void CallHistoryCache::write(const QList<CallLogEntry> &entries)
{
    _entries = entries.mid(0, maxEntries);
    _writtenAt = _clock().now();
}

std::optional<QList<CallLogEntry>> CallHistoryCache::read()
{
    // An empty list that was written reads the same as no write at all.
    if (!_writtenAt || _entries.isEmpty())
        return std::nullopt;
    // The limit is included: 43,200 seconds still answers the rows, 43,201 drops them.
    if (_writtenAt->secsTo(_clock().now()) <= goodForSeconds)
        return _entries;
    clear();
    return std::nullopt;
}

void CallHistoryCache::clear()
{
    _entries.clear();
    _writtenAt.reset();
}

namespace {

QList<CallLogEntry> merged(const QList<CallLogEntry> &first, const QList<CallLogEntry> &second, bool laterWins)
{
    QList<CallLogEntry> out;
    QHash<QString, qsizetype> placeOf;
    const auto take = [&](const CallLogEntry &entry) {
        QString key = entry.callId.trimmed().isEmpty() ? QString() : entry.callId;
        // The count grows with every new key, so two rows with blank ids never merge, even with
        // the same peer and time. After two keys, a blank row for peer 7 starts with "anon:2:7:".
        if (key.isEmpty())
            key = QStringLiteral("anon:%1:%2:%3")
                      .arg(placeOf.size())
                      .arg(entry.peerId)
                      .arg(entry.at ? entry.at->toString(Qt::ISODateWithMs) : QString());
        // A repeated key overwrites the row at its first position or is ignored; either way the
        // order stays.
        if (const auto found = placeOf.constFind(key); found != placeOf.cend()) {
            if (laterWins)
                out[*found] = entry;
            return;
        }
        placeOf.insert(key, out.size());
        out.append(entry);
    };
    for (const CallLogEntry &entry : first)
        take(entry);
    for (const CallLogEntry &entry : second)
        take(entry);
    return out;
}

} // namespace

QList<CallLogEntry> mergeCallHistory(const QList<CallLogEntry> &first, const QList<CallLogEntry> &second)
{
    return merged(first, second, true);
}

QList<CallLogEntry> mergeFreshCallHistory(const QList<CallLogEntry> &fresh, const QList<CallLogEntry> &listed)
{
    return merged(fresh, listed, false);
}

} // namespace zelmor
