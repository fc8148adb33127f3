/*
 * Checks the call history from raw server data to the words on screen: reading a page, caching
 * rows, merging lists, and turning a call into labels, icons and details. A fixed local "now", 20
 * March 2026 at 15:30, is passed in wherever a text depends on the day, so results do not change
 * with the date of the run. The cache takes a virtual clock instead, and its age limit is tested
 * by advancing it. Rows come from one small builder, and the tests then set the fields that matter
 * to them.
 */
#include "core/calling/call_history_cache.h"
#include "core/calling/call_history_texts.h"
#include "core/time/clock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Local times: the day rules are about the local calendar.
const QDateTime now(QDate(2026, 3, 20), QTime(15, 30));

// The defaults give rows that differ just by id; the call time stays unset unless a test fills it
// in.
CallLogEntry row(const QString &id, qint64 peer = 4, const QString &name = QStringLiteral("Ana"))
{
    CallLogEntry entry;
    entry.callId = id;
    entry.peerId = peer;
    entry.peerName = name;
    return entry;
}

// Reduces a merged list to peer names, which show at once the order and which of two rows with the
// same id survived.
QStringList namesOf(const QList<CallLogEntry> &entries)
{
    QStringList out;
    for (const CallLogEntry &entry : entries)
        out << entry.peerName;
    return out;
}

} // namespace

TEST(CallHistoryCache, KeepsTheFirst120ForTwelveHours)
{
    // The clock runs in UTC, so the local "now" is converted first.
    VirtualClock clock(now.toUTC());
    CallHistoryCache cache(&clock);
    EXPECT_FALSE(cache.read()) << "nothing written";
    QList<CallLogEntry> rows;
    // Ids run from 0 to 149. The cache keeps 0 to 119, so what is cut comes from the end of the
    // list.
    for (int i = 0; i < 150; ++i)
        rows << row(QString::number(i));
    cache.write(rows);
    ASSERT_EQ(cache.read()->size(), 120);
    EXPECT_EQ(cache.read()->first().callId, QStringLiteral("0"));
    EXPECT_EQ(cache.read()->last().callId, QStringLiteral("119"));

    // 12 hours are 43,200,000 ms, and the limit is inclusive: one more second is needed before the
    // rows expire.
    clock.advance(12LL * 3600 * 1000);
    EXPECT_TRUE(cache.read()) << "exactly 12 h after the write";
    clock.advance(1000);
    EXPECT_FALSE(cache.read()) << "just past 12 h";
    // The failed read has done the dropping, so both the rows and the write time are gone
    // afterwards.
    EXPECT_TRUE(cache.entries().isEmpty()) << "the stale write is dropped";
    EXPECT_FALSE(cache.writtenAt());

    // An empty list cannot be told apart from no write at all when it is read back.
    cache.write({});
    EXPECT_FALSE(cache.read()) << "an empty write answers none";
    cache.write({ row(QStringLiteral("x")) });
    cache.clear();
    EXPECT_FALSE(cache.read());
}

TEST(CallHistoryMerge, KeysOrderAndWinner)
{
    CallLogEntry a = row(QStringLiteral("7"), 1, QStringLiteral("A"));
    CallLogEntry b = row(QStringLiteral("9"), 2, QStringLiteral("B"));
    CallLogEntry a2 = row(QStringLiteral("7"), 1, QStringLiteral("A'"));
    // For a shared id the row from the second list wins but takes the place of the first: A'
    // stands where A stood. In the next line B is new, so it is added at the end.
    EXPECT_EQ(namesOf(mergeCallHistory({ a, b }, { a2 })), (QStringList { "A'", "B" }));
    EXPECT_EQ(namesOf(mergeCallHistory({ a2 }, { a, b })), (QStringList { "A", "B" }));

    // Blank ids: the key holds the count of keys met so far, so two alike rows merge only when
    // they are met at the same count.
    CallLogEntry anon = row(QStringLiteral("  "), 5, QStringLiteral("first"));
    anon.at = now;
    CallLogEntry anonAgain = anon;
    anonAgain.peerName = QStringLiteral("second");
    EXPECT_EQ(namesOf(mergeCallHistory({ anon }, {})), (QStringList { "first" }));
    EXPECT_EQ(namesOf(mergeCallHistory({ anon }, { anonAgain })), (QStringList { "first", "second" })) << "met at counts 0 and 1";
    // "A" has a real id but still raises the count, so the blank rows are met at 1 and 2 and stay
    // apart.
    EXPECT_EQ(namesOf(mergeCallHistory({ a, anon }, { anonAgain })), (QStringList { "A", "first", "second" }));
    // With neither id nor time the row is still kept, not discarded.
    CallLogEntry noTime = row({}, 5, QStringLiteral("t"));
    EXPECT_EQ(mergeCallHistory({ noTime }, { b }).size(), 2);
}

// A call first listed while it rang: the refresh shows how it ended, in its place.
TEST(CallHistoryMerge, ARefreshTakesTheFreshRowOfAListedCall)
{
    CallLogEntry ringing = row(QStringLiteral("c-1"), 1, QStringLiteral("Ana"));
    ringing.outcome = QStringLiteral("ringing");
    CallLogEntry older = row(QStringLiteral("c-0"), 2, QStringLiteral("Ben"));
    // Copied from the ringing row, so both share the id c-1 and differ in how the call went.
    CallLogEntry ended = ringing;
    ended.outcome = QStringLiteral("completed");
    ended.answered = true;
    ended.durationSeconds = 42;
    CallLogEntry newer = row(QStringLiteral("c-2"), 3, QStringLiteral("Cy"));

    // Here the first list is the fresh one and its row wins, the reverse of mergeCallHistory. Cy
    // is new and leads, Ana shows the completed call, and Ben, listed before but absent from the
    // refresh, stays at the end.
    const QList<CallLogEntry> merged = mergeFreshCallHistory({ newer, ended }, { ringing, older });
    ASSERT_EQ(namesOf(merged), (QStringList { "Cy", "Ana", "Ben" }));
    EXPECT_EQ(merged[1].outcome, QStringLiteral("completed"));
    EXPECT_EQ(merged[1].durationSeconds, 42);
    // Paging keeps the page's row winning, as before.
    EXPECT_EQ(mergeCallHistory({ ringing }, { ended }).first().outcome, QStringLiteral("completed"));
}

TEST(CallHistoryTexts, DurationLabel)
{
    // Zero and negative lengths give no text. Below an hour, seconds appear unless they are 0;
    // from an hour on they are dropped: 3725 s is 1 h 2 min 5 s and reads "1h 2m". Zero minutes
    // are left out too, so 7259 s reads "2h".
    const QList<QPair<qint64, QString>> cases = { { 0, "" }, { -3, "" }, { 59, "59s" }, { 60, "1 min" }, { 61, "1 min 1s" },
        { 3599, "59 min 59s" }, { 3600, "1h" }, { 3725, "1h 2m" }, { 7200 + 59, "2h" } };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(callDurationLabel(seconds), text) << seconds;
}

TEST(CallHistoryTexts, GroupParticipantSummary)
{
    // Names are trimmed and blank ones ignored before counting. Up to three are all listed; with
    // five, two are named and the other 5 - 2 = 3 become a number.
    const QList<QPair<QStringList, QString>> cases = {
        { {}, "Group call" },
        { { " ", "" }, "Group call" },
        { { "", "Ana" }, "Ana" },
        { { " Ana ", "Ben" }, "Ana and Ben" },
        { { "Ana", "Ben", "Cy" }, "Ana, Ben and Cy" },
        { { "Ana", "Ben", "Cy", "Di", "Ed" }, "Ana, Ben and 3 others" },
    };
    for (const auto &[names, text] : cases)
        EXPECT_EQ(groupParticipantSummary(names), text) << names.join(QLatin1Char('|')).toStdString();
}

TEST(CallHistoryTexts, OutcomeIcon)
{
    struct Case
    {
        bool group;
        CallOutcome outcome;
        bool outgoing;
        CallIcon icon;
    };
    // A group call gets the group icon whatever its outcome. For a cancelled call the direction
    // decides: it looks like a missed call, outgoing or incoming. Declined and rejected share the
    // plain ended icon.
    const Case cases[] = {
        { true, CallOutcome::missed, false, CallIcon::group },
        { true, CallOutcome::completed, true, CallIcon::group },
        { false, CallOutcome::missed, false, CallIcon::missedIncoming },
        { false, CallOutcome::noAnswer, true, CallIcon::missedOutgoing },
        { false, CallOutcome::failed, true, CallIcon::failed },
        { false, CallOutcome::declined, true, CallIcon::ended },
        { false, CallOutcome::rejected, false, CallIcon::ended },
        { false, CallOutcome::cancelled, true, CallIcon::missedOutgoing },
        { false, CallOutcome::cancelled, false, CallIcon::missedIncoming },
        { false, CallOutcome::completed, true, CallIcon::outgoing },
        { false, CallOutcome::completed, false, CallIcon::incoming },
    };
    for (const Case &c : cases)
        EXPECT_EQ(callOutcomeIcon(c.group, c.outcome, c.outgoing), c.icon) << int(c.outcome) << c.outgoing << c.group;
}

TEST(CallHistoryTexts, DaysAndTimes)
{
    const QDateTime today(QDate(2026, 3, 20), QTime(9, 5));
    // Less than 16 hours before "now", yet on the previous calendar day, so it must read as
    // yesterday.
    const QDateTime yesterday(QDate(2026, 3, 19), QTime(23, 59));
    const QDateTime thisYear(QDate(2026, 3, 5), QTime(14, 3));
    const QDateTime lastYear(QDate(2025, 3, 5), QTime(14, 3));
    EXPECT_EQ(callClock(today), QStringLiteral("09:05"));
    EXPECT_EQ(callDayGroup(today, now), QStringLiteral("Today"));
    EXPECT_EQ(callDayGroup(yesterday, now), QStringLiteral("Yesterday"));
    EXPECT_EQ(callDayGroup(thisYear, now), QStringLiteral("5 Mar"));
    // The year is added when it differs from the year of "now".
    EXPECT_EQ(callDayGroup(lastYear, now), QStringLiteral("5 Mar 2025"));
    EXPECT_EQ(callWhen(today, now), QStringLiteral("Today 09:05"));
    EXPECT_EQ(callWhen(yesterday, now), QStringLiteral("Yesterday 23:59"));
    // A date is followed by a comma before the clock time, while "Today" and "Yesterday" are not.
    EXPECT_EQ(callWhen(thisYear, now), QStringLiteral("5 Mar, 14:03"));
    EXPECT_EQ(callWhen(lastYear, now), QStringLiteral("5 Mar 2025, 14:03"));

    const std::optional<QString> ago = QStringLiteral("3 h ago");
    // The server's "ago" text is a fallback for rows without a time; with neither, the result is
    // empty. A known time wins over it, as the next checks show.
    EXPECT_EQ(callRowTime(std::nullopt, ago, now), QStringLiteral("3 h ago"));
    EXPECT_EQ(callRowTime(std::nullopt, std::nullopt, now), QString());
    EXPECT_EQ(callRowTime(today, ago, now), QStringLiteral("09:05"));
    // 24 hours before "now" falls on 19 March, the row's own date, so the clock time alone is
    // enough.
    EXPECT_EQ(callRowTime(yesterday, ago, now), QStringLiteral("23:59")) << "the date of 24 hours ago";
    // Just after midnight, 24 hours ago is the day before yesterday.
    const QDateTime earlyMorning(QDate(2026, 3, 20), QTime(0, 10));
    // This row is 24 h 5 min old, but 24 hours before 00:10 is still 19 March. Dates are compared,
    // not hours, so it shows the bare clock time.
    EXPECT_EQ(callRowTime(QDateTime(QDate(2026, 3, 19), QTime(0, 5)), ago, earlyMorning), QStringLiteral("00:05"));
    EXPECT_EQ(callRowTime(QDateTime(QDate(2026, 3, 18), QTime(23, 0)), ago, now), QStringLiteral("18 Mar, 23:00"));
    EXPECT_EQ(callRowTime(lastYear, ago, now), QStringLiteral("5 Mar 2025, 14:03"));
}

TEST(CallHistoryTexts, RowSummary)
{
    CallLogEntry out = row(QStringLiteral("1"));
    out.outcome = QStringLiteral("completed");
    out.outgoing = true;
    out.answered = true;
    out.durationSeconds = 75;
    out.at = QDateTime(QDate(2026, 3, 20), QTime(14, 3));
    // A reason made of spaces counts as none, so no dash follows the length.
    out.declineReason = QStringLiteral("  ");
    EXPECT_EQ(callHistorySummary(out, now), QStringLiteral("Outgoing · 14:03 · 1 min 15s"));

    CallLogEntry declined = row(QStringLiteral("2"));
    declined.outcome = QStringLiteral("declined");
    declined.outgoing = false;
    declined.at = QDateTime(QDate(2026, 3, 20), QTime(8, 0));
    declined.declineReason = QStringLiteral("busy");
    EXPECT_EQ(callHistorySummary(declined, now), QStringLiteral("You declined · 08:00 — busy"));
    // The wording follows the direction: "You declined" for an incoming call, "Declined" when the
    // other side did it.
    declined.outgoing = true;
    EXPECT_TRUE(callHistorySummary(declined, now).startsWith(QStringLiteral("Declined ·")));

    CallLogEntry unanswered = row(QStringLiteral("3"));
    unanswered.outcome = QStringLiteral("missed");
    unanswered.durationSeconds = 30;
    // No call time is set, so the summary uses this text, and the heading falls back to "Earlier"
    // because there is no day to group by.
    unanswered.ago = QStringLiteral("2 h ago");
    EXPECT_EQ(callHistorySummary(unanswered, now), QStringLiteral("Missed · 2 h ago")) << "no length unless answered";
    EXPECT_EQ(callHistoryHeading(unanswered, now), QStringLiteral("Earlier"));
}

TEST(CallHistoryTexts, DetailsFacts)
{
    CallLogEntry direct = row(QStringLiteral("1"));
    direct.outcome = QStringLiteral("declined");
    direct.outgoing = false;
    // Not answered, so the 10 s set below must not produce a "Length" entry.
    direct.answered = false;
    direct.durationSeconds = 10;
    direct.at = QDateTime(QDate(2026, 3, 20), QTime(9, 5));
    EXPECT_EQ(callDetailsFacts(direct, now),
        (QList<CallDetailsFact> { { "Result", "You declined" }, { "Direction", "Incoming" }, { "When", "Today 09:05" } }));
    direct.outgoing = true;
    EXPECT_EQ(callDetailsFacts(direct, now).first().value, QStringLiteral("Declined"));

    CallLogEntry group = row(QStringLiteral("2"));
    group.kind = QStringLiteral("group");
    group.outcome = QStringLiteral("completed");
    group.outgoing = true;
    group.answered = true;
    group.durationSeconds = 61;
    // Gives the "People" entry. No call time is set, so "When" is missing from the expected facts.
    group.peerCount = 3;
    EXPECT_EQ(
        callDetailsFacts(group, now), (QList<CallDetailsFact> { { "Result", "Outgoing" }, { "Length", "1 min 1s" }, { "People", "3" } }));
}

// What the server may send that is not a history page: the rows that can be read, nothing thrown.
TEST(CallHistoryPageReading, BadInputGivesTheReadableRows)
{
    // Passes on just the value under "data", as the page reader expects it.
    const auto page = [](const char *json) { return CallHistoryPage::fromData(QJsonDocument::fromJson(json).object().value("data")); };
    // An object in place of the array gives no rows, even though its content looks like a call.
    EXPECT_TRUE(page(R"({"data":{"calls":{"0":{"call_id":"x"}},"has_more":true}})").calls.isEmpty());
    // Without a readable list, has_more is not believed either, though it says true.
    EXPECT_FALSE(page(R"({"data":{"calls":"nope","has_more":true}})").hasMore);
    // Four of the six items are not objects and are skipped. The fifth has an unreadable date but
    // keeps its place, just without a time.
    const CallHistoryPage mixed = page(R"({"data":{"calls":[1,"two",null,[3],{"call_id":"c-1","at":"yesterday"},{"call_id":"c-2",
        "at":"2026-03-20T08:00:00Z"}],"next_before_id":12.7,"has_more":true}})");
    ASSERT_EQ(mixed.calls.size(), 2);
    EXPECT_FALSE(mixed.calls[0].at) << "an at that is no date";
    EXPECT_TRUE(mixed.calls[1].at);
    // 12.7 is cut to 12, not rounded to 13.
    EXPECT_EQ(mixed.nextBeforeId, 12);
    EXPECT_TRUE(mixed.hasMore);
}
