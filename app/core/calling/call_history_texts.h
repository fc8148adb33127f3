#pragma once

// The texts and icons of a call history row, shared by the history list and the details sheet.
// Every function that depends on today takes `now` (local), so the day rules are testable.
#include "core/calling/call_records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// 09:05.
QString callClock(const QDateTime &at);
// "Today", "Yesterday", "5 Mar", or "5 Mar 2025" in another year.
QString callDayGroup(const QDateTime &at, const QDateTime &now);
// The day rule with the clock: "Today 09:05", "5 Mar, 09:05", "5 Mar 2025, 09:05".
QString callWhen(const QDateTime &at, const QDateTime &now);
// The clock alone for today and the date of 24 hours ago; the server's `ago` without a time.
QString callRowTime(const std::optional<QDateTime> &at, const std::optional<QString> &ago, const QDateTime &now);
// "", "42s", "3 min", "3 min 5s", "2h", "1h 2m".
QString callDurationLabel(qint64 seconds);
// "Group call", "Ana", "Ana and Ben", "Ana, Ben and Cy", "Ana, Ben and 3 others".
QString groupParticipantSummary(const QStringList &names);

// What an outcome icon means; callIconGlyph draws it.
enum class CallIcon { group, missedIncoming, missedOutgoing, failed, ended, outgoing, incoming };
CallIcon callOutcomeIcon(bool group, CallOutcome outcome, bool outgoing);
QString callIconGlyph(CallIcon icon);

// "Outgoing", "Incoming", "Declined", "You declined", "No answer", "Missed", "Cancelled", "Failed".
QString callOutcomeWord(CallOutcome outcome, bool outgoing);
// The row's second line: the outcome word, the time and the length joined by " · ", then
// " — " and the decline reason when there is one.
QString callHistorySummary(const CallLogEntry &entry, const QDateTime &now);
// The list heading of a row: its day, or "Earlier" without a time.
QString callHistoryHeading(const CallLogEntry &entry, const QDateTime &now);
// The row's title: the group's people or the peer's name.
QString callHistoryTitle(const CallLogEntry &entry);
// The first character of the trimmed name in upper case; "?" when blank.
QString callInitial(const QString &name);

} // namespace zelmor

namespace zelmor {

// One fact row of the call details: "Result", "Direction", "When", "Length", "People".
struct CallDetailsFact
{
    QString label;
    QString value;
    bool operator==(const CallDetailsFact &) const = default;
};
QList<CallDetailsFact> callDetailsFacts(const CallLogEntry &entry, const QDateTime &now);

} // namespace zelmor
