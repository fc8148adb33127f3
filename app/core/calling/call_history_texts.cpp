/*
 * Turns a call log entry into the words, times and icons that show it. Small rules for the day,
 * the clock, the duration and the outcome are combined by the summary, heading, title and details
 * functions, so the same call reads alike in each. Days are compared as local calendar dates
 * against the given now, and no state is kept.
 */
#include "core/calling/call_history_texts.h"

#include <array>

namespace zelmor {

namespace {

const std::array<const char *, 12> months = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

QString dayAndMonth(const QDate &date)
{
    // Needs a valid date: months count from 1 and the table from 0, so 5 March reads index 2 and
    // gives "5 Mar".
    return QString::number(date.day()) + QLatin1Char(' ') + QLatin1String(months[std::size_t(date.month() - 1)]);
}

qint64 daysBefore(const QDateTime &at, const QDateTime &now)
{
    // Counts calendar dates, not spans of 24 hours: from 23:50 to 00:10 the next morning is 1 day.
    // A time on a later date than now gives a negative number, which callers show as a plain date.
    return at.toLocalTime().date().daysTo(now.toLocalTime().date());
}

} // namespace

QString callClock(const QDateTime &at)
{
    return at.toLocalTime().time().toString(QStringLiteral("HH:mm"));
}

QString callDayGroup(const QDateTime &at, const QDateTime &now)
{
    const qint64 days = daysBefore(at, now);
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    const QDate date = at.toLocalTime().date();
    // The year is left out only when it is the current local one: on 2 January 2025, a call of 31
    // December shows as "31 Dec 2024".
    if (date.year() == now.toLocalTime().date().year())
        return dayAndMonth(date);
    return dayAndMonth(date) + QLatin1Char(' ') + QString::number(date.year());
}

QString callWhen(const QDateTime &at, const QDateTime &now)
{
    const qint64 days = daysBefore(at, now);
    const QString clock = callClock(at);
    if (days == 0)
        return QStringLiteral("Today ") + clock;
    if (days == 1)
        return QStringLiteral("Yesterday ") + clock;
    const QDate date = at.toLocalTime().date();
    if (date.year() == now.toLocalTime().date().year())
        return dayAndMonth(date) + QStringLiteral(", ") + clock;
    return dayAndMonth(date) + QLatin1Char(' ') + QString::number(date.year()) + QStringLiteral(", ") + clock;
}

QString callRowTime(const std::optional<QDateTime> &at, const std::optional<QString> &ago, const QDateTime &now)
{
    // With neither a time nor a server text the result is empty, and callHistorySummary then
    // leaves the part out.
    if (!at)
        return ago.value_or(QString());
    const QDate date = at->toLocalTime().date();
    // Dates are compared here too: at 10:00 on the 5th, a call from 00:05 on the 4th still shows
    // its clock alone, though it is over 24 hours old.
    if (date == now.toLocalTime().date() || date == now.toLocalTime().addSecs(-24 * 3600).date())
        return callClock(*at);
    return callWhen(*at, now);
}

QString callDurationLabel(qint64 seconds)
{
    if (seconds < 1)
        return {};
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    if (seconds < 3600) {
        // 185 seconds is 3 minutes and 5 left over, "3 min 5s"; 180 seconds is just "3 min".
        const qint64 minutes = seconds / 60;
        const qint64 rest = seconds % 60;
        if (rest == 0)
            return QString::number(minutes) + QStringLiteral(" min");
        return QString::number(minutes) + QStringLiteral(" min ") + QString::number(rest) + QLatin1Char('s');
    }
    const qint64 hours = seconds / 3600;
    // From an hour on, seconds are dropped: 3,725 gives 1 hour and 125 / 60 = 2 minutes, "1h 2m",
    // and 3,630 gives "1h".
    const qint64 minutes = (seconds % 3600) / 60;
    if (minutes == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}

QString groupParticipantSummary(const QStringList &names)
{
    // Blank names go first, so both the choice of form and the number of others count only people
    // with a name.
    QStringList kept;
    for (const QString &name : names)
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
            kept.append(trimmed);
    if (kept.isEmpty())
        return QStringLiteral("Group call");
    if (kept.size() == 1)
        return kept.first();
    // Two or three names are all written out, with "and" before the last.
    if (kept.size() <= 3)
        return kept.mid(0, kept.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + kept.last();
    // At least four names remain here, so the number is 2 or more and the plural "others" fits;
    // five names give "and 3 others".
    return kept.mid(0, 2).join(QStringLiteral(", ")) + QStringLiteral(" and ") + QString::number(kept.size() - 2)
        + QStringLiteral(" others");
}

CallIcon callOutcomeIcon(bool group, CallOutcome outcome, bool outgoing)
{
    // A group call has one icon whatever its outcome or direction.
    if (group)
        return CallIcon::group;
    switch (outcome) {
    case CallOutcome::missed:
        return CallIcon::missedIncoming;
    case CallOutcome::noAnswer:
        return CallIcon::missedOutgoing;
    case CallOutcome::failed:
        return CallIcon::failed;
    case CallOutcome::declined:
    case CallOutcome::rejected:
        return CallIcon::ended;
    // A cancelled call was not talked on by either side, so it shares the missed icons and only
    // the direction picks which.
    case CallOutcome::cancelled:
        return outgoing ? CallIcon::missedOutgoing : CallIcon::missedIncoming;
    // Only a completed call leaves the switch, for the plain direction arrows below.
    case CallOutcome::completed:
        break;
    }
    return outgoing ? CallIcon::outgoing : CallIcon::incoming;
}

QString callIconGlyph(CallIcon icon)
{
    switch (icon) {
    case CallIcon::group:
        return QStringLiteral("👥");
    case CallIcon::missedIncoming:
        return QStringLiteral("↙✕");
    case CallIcon::missedOutgoing:
        return QStringLiteral("↗✕");
    case CallIcon::failed:
        return QStringLiteral("📵");
    case CallIcon::ended:
        return QStringLiteral("☎✕");
    case CallIcon::outgoing:
        return QStringLiteral("↗");
    // Leaves the switch so the function has a return after it for every path; the incoming arrow
    // is that last return.
    case CallIcon::incoming:
        break;
    }
    return QStringLiteral("↙");
}

QString callOutcomeWord(CallOutcome outcome, bool outgoing)
{
    switch (outcome) {
    // The direction is worded only for a completed call; the other outcomes read the same both
    // ways.
    case CallOutcome::completed:
        return outgoing ? QStringLiteral("Outgoing") : QStringLiteral("Incoming");
    case CallOutcome::declined:
        return QStringLiteral("Declined");
    case CallOutcome::rejected:
        return QStringLiteral("You declined");
    case CallOutcome::noAnswer:
        return QStringLiteral("No answer");
    case CallOutcome::missed:
        return QStringLiteral("Missed");
    case CallOutcome::cancelled:
        return QStringLiteral("Cancelled");
    case CallOutcome::failed:
        break;
    }
    return QStringLiteral("Failed");
}

QString callHistorySummary(const CallLogEntry &entry, const QDateTime &now)
{
    // An answered outgoing call of 185 seconds made today at 09:05 reads "Outgoing · 09:05 · 3 min
    // 5s".
    QStringList parts { callOutcomeWord(entry.result(), entry.outgoing) };
    if (const QString time = callRowTime(entry.at, entry.ago, now); !time.isEmpty())
        parts.append(time);
    // A duration below one second has an empty label, so the check also prevents a separator with
    // nothing after it.
    if (entry.answered && entry.durationSeconds > 0)
        parts.append(callDurationLabel(entry.durationSeconds));
    QString text = parts.join(QStringLiteral(" · "));
    // The reason is added after the join, since it follows a dash rather than the dot between the
    // parts.
    if (const QString reason = entry.declineReason.trimmed(); !reason.isEmpty())
        text += QStringLiteral(" — ") + reason;
    return text;
}

QString callHistoryHeading(const CallLogEntry &entry, const QDateTime &now)
{
    return entry.at ? callDayGroup(*entry.at, now) : QStringLiteral("Earlier");
}

QString callHistoryTitle(const CallLogEntry &entry)
{
    if (!entry.isGroup())
        return entry.peerName;
    // Peers with blank names are passed on as they are; groupParticipantSummary drops them and
    // falls back to "Group call" when none is left.
    QStringList names;
    for (const CallLogPeer &peer : entry.peers)
        names.append(peer.name);
    return groupParticipantSummary(names);
}

QString callInitial(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

} // namespace zelmor

namespace zelmor {

QList<CallDetailsFact> callDetailsFacts(const CallLogEntry &entry, const QDateTime &now)
{
    // Facts are added in display order and those that do not apply are left out, so callers must
    // go by label, not by position.
    QList<CallDetailsFact> facts { { QStringLiteral("Result"), callOutcomeWord(entry.result(), entry.outgoing) } };
    if (!entry.isGroup())
        facts.append({ QStringLiteral("Direction"), entry.outgoing ? QStringLiteral("Outgoing") : QStringLiteral("Incoming") });
    if (entry.at)
        facts.append({ QStringLiteral("When"), callWhen(*entry.at, now) });
    if (entry.answered && entry.durationSeconds > 0)
        facts.append({ QStringLiteral("Length"), callDurationLabel(entry.durationSeconds) });
    // The number comes from the entry's own count, not from the length of its peer list or the
    // names in the title.
    if (entry.isGroup())
        facts.append({ QStringLiteral("People"), QString::number(entry.peerCount) });
    return facts;
}

} // namespace zelmor
