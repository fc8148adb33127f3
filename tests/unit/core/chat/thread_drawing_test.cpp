/*
 * Checks the geometry of chat bubbles and the rules that place date lines, runs and the new
 * messages divider in a thread. The drawing tests compare radii and path bounds, or paint into a
 * transparent image and read its pixels. The thread tests build messages with `message()`, pass
 * them through `foldSendsTogether()` and hand the entries to `markTheThread()`, which gives one
 * mark for an entry at the same index. Day rules depend on the local time zone, so the test that
 * changes `TZ` puts it back before it ends.
 */
#include "core/chat/thread_drawing.h"

#include <QImage>
#include <QPainter>

#include <ctime>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// A fixed "now" in local time, because day names and date lines follow the local calendar. Noon
// leaves twelve hours on both sides, so small offsets stay within the day.
const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);

ChatMessage message(qint64 id, bool mine, qint64 sender, std::optional<QDateTime> at)
{
    ChatMessage m;
    m.id = id;
    m.mine = mine;
    m.senderId = sender;
    m.at = at;
    return m;
}

TEST(BubbleCorners, ByPlaceInTheRun)
{
    struct Case
    {
        bool mine, first, last;
        BubbleCorners corners;
    };
    // Radii run top left, top right, bottom left, bottom right. Own bubbles change on the right
    // and the others on the left: 7 where a neighbour of the same run joins, 4 at the bottom of
    // the last one. An own bubble in the middle of a run is therefore 18, 7, 18, 7.
    const Case cases[] = {
        { true, true, true, { 18, 18, 18, 4 } },
        { true, true, false, { 18, 18, 18, 7 } },
        { true, false, false, { 18, 7, 18, 7 } },
        { true, false, true, { 18, 7, 18, 4 } },
        { false, true, true, { 18, 18, 4, 18 } },
        { false, false, false, { 7, 18, 7, 18 } },
        { false, false, true, { 7, 18, 4, 18 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(bubbleCorners(c.mine, c.first, c.last), c.corners) << c.mine << c.first << c.last;
    EXPECT_EQ(bubbleCorners(true), (BubbleCorners { 18, 18, 18, 4 })) << "a lone bubble";
    // The ring takes 1.5 off each radius: 7, 18, 4, 18 become 5.5, 16.5, 2.5, 16.5.
    EXPECT_EQ(insideTheRing(bubbleCorners(false, false, true)), (BubbleCorners { 5.5, 16.5, 2.5, 16.5 }));
    EXPECT_EQ(insideTheRing({ 1, 0, 1.5, 0.2 }), (BubbleCorners { 0, 0, 0, 0 })) << "never negative";
}

TEST(BubbleTail, ReachesSevenBeyondTheSideAtTheBottom)
{
    // The right edge is at 110 and the bottom at 70. The tail is 14 high and runs from 12.6 inside
    // the side edge to 7 beyond it, mirrored for the other side.
    const QRectF rect(10, 20, 100, 50);
    const QRectF own = bubbleTail(rect, true).boundingRect();
    EXPECT_DOUBLE_EQ(own.top(), 70 - 14);
    EXPECT_DOUBLE_EQ(own.right(), 110 + 7);
    EXPECT_DOUBLE_EQ(own.left(), 110 - 12.6);
    EXPECT_DOUBLE_EQ(own.bottom(), 70);
    const QRectF theirs = bubbleTail(rect, false).boundingRect();
    EXPECT_DOUBLE_EQ(theirs.left(), 10 - 7);
    EXPECT_DOUBLE_EQ(theirs.right(), 10 + 12.6);

    const BubbleOutline outline(bubbleCorners(true), true, true);
    // The point lies 5 beyond the right edge and half a unit above the bottom, so the tail alone
    // can cover it.
    EXPECT_TRUE(outline.outerPath(rect).contains(QPointF(115, 69.5))) << "the tail is part of the outer path";
    EXPECT_FALSE(outline.innerPath(rect).contains(QPointF(115, 69.5)));
    EXPECT_FALSE(BubbleOutline(bubbleCorners(true), true, false).outerPath(rect).contains(QPointF(115, 69.5)));
    EXPECT_EQ(outline.scale(2).corners(), (BubbleCorners { 36, 36, 36, 8 }));
    // Equality takes the side into account, not just the corners and the tail.
    EXPECT_FALSE(outline == outline.withSide({ Qt::red, 1, false }));
}

TEST(BubbleOutline, PaintsOnlyAGivenSide)
{
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        BubbleOutline(bubbleCorners(false), false, true).paint(painter, QRectF(10, 10, 40, 40));
    }
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << "no side, nothing drawn";
    {
        QPainter painter(&image);
        BubbleOutline(bubbleCorners(false), false, true, { Qt::red, 2, false }).paint(painter, QRectF(10, 10, 40, 40));
    }
    // x = 30 is the middle of an edge running from 10 to 50, clear of the rounded corners.
    EXPECT_EQ(QColor(image.pixel(30, 10)), QColor(Qt::red)) << "the top edge is stroked";
}

TEST(Runs, SideSenderAndFiveMinutes)
{
    const auto other = [](qint64 id, qint64 sender, QDateTime at) { return message(id, false, sender, at); };
    EXPECT_TRUE(sameRun(other(1, 5, noon), other(2, 5, noon.addSecs(300)))) << "exactly five minutes";
    // One millisecond over the limit must count; a gap cut to whole seconds would still read as
    // 300 and join the run.
    EXPECT_FALSE(sameRun(other(1, 5, noon), other(2, 5, noon.addMSecs(300'001)))) << "a moment more";
    EXPECT_FALSE(sameRun(other(1, 5, noon), other(2, 6, noon.addSecs(60)))) << "another sender";
    EXPECT_TRUE(sameRun(message(1, true, 5, noon), message(2, true, 6, noon.addSecs(60)))) << "own messages whatever the sender id";
    EXPECT_FALSE(sameRun(message(1, true, 5, noon), other(2, 5, noon)));
    EXPECT_TRUE(sameRun(other(1, 5, noon), message(2, false, 5, std::nullopt))) << "no time joins the run";
}

TEST(Days, SameDayAndItsName)
{
    EXPECT_TRUE(sameDayAs(QDateTime(QDate(2026, 3, 10), QTime(0, 0)), QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59))));
    // Three minutes apart but on two dates: the calendar decides, not the time between.
    EXPECT_FALSE(sameDayAs(QDateTime(QDate(2026, 3, 10), QTime(23, 58)), QDateTime(QDate(2026, 3, 11), QTime(0, 1))));
    struct Case
    {
        QDate day;
        const char *words;
    };
    // 10 March 2026 is a Tuesday.
    const Case cases[] = {
        { QDate(2026, 3, 10), "Today" },
        { QDate(2026, 3, 9), "Yesterday" },
        { QDate(2026, 3, 8), "Sunday" },
        { QDate(2026, 3, 4), "Wednesday" },
        { QDate(2026, 3, 3), "March 3" },
        { QDate(2026, 1, 1), "January 1" },
        { QDate(2025, 12, 31), "December 31, 2025" },
        { QDate(2026, 3, 12), "March 12" },
    };
    // Two to six days back give the weekday, so 4 March is "Wednesday". Seven days back would be
    // "Tuesday" again, the same as today, so 3 March gets its date. The year appears once it
    // differs from the current one, and a day still to come is written as a date.
    for (const auto &c : cases)
        EXPECT_EQ(nameOfTheDay(QDateTime(c.day, QTime(8, 30)), noon), QString::fromLatin1(c.words)) << c.day.toString().toStdString();
}

TEST(NewMessagesDivider, StaysWhereTheUserStopped)
{
    const QList<qint64> ids { 10, 11, 12, 13 };
    EXPECT_EQ(NewMessageDivider::firstUnread(0, ids, {}), std::nullopt) << "nothing read before";
    // The divider goes above the first listed id greater than the last one read, passing over the
    // user's own messages.
    EXPECT_EQ(NewMessageDivider::firstUnread(10, ids, {}), 11);
    EXPECT_EQ(NewMessageDivider::firstUnread(10, ids, { 11 }), 12) << "never above an own message";
    EXPECT_EQ(NewMessageDivider::firstUnread(10, ids, { 11, 12, 13 }), std::nullopt);
    EXPECT_EQ(NewMessageDivider::firstUnread(13, ids, {}), std::nullopt);
    // A fresh search from 10 would give 11. The place already chosen wins while its id is in the
    // list, so the divider does not jump; 9 is not listed and is searched for again.
    EXPECT_EQ(NewMessageDivider::settle(12, 10, ids, {}), 12) << "kept while listed";
    EXPECT_EQ(NewMessageDivider::settle(9, 10, ids, {}), 11) << "placed afresh once gone";
    EXPECT_EQ(NewMessageDivider::settle(std::nullopt, 0, ids, {}), std::nullopt);
}

TEST(Alignment, FromTheFoot)
{
    EXPECT_DOUBLE_EQ(alignmentFromTop(0.35), 0.65);
    // The result is one minus the value, held to 0 to 1: 1 - (-1) = 2 becomes 1, and 1 - 3 = -2
    // becomes 0.
    EXPECT_DOUBLE_EQ(alignmentFromTop(-1), 1);
    EXPECT_DOUBLE_EQ(alignmentFromTop(3), 0);
}

TEST(ThreadMarks, DateLinesRunsAndTheDivider)
{
    // Two minutes before midnight. Messages 2 and 3 are 180 seconds apart and share a sender, so
    // the change of day alone can part them.
    const QDateTime late(QDate(2026, 3, 9), QTime(23, 58));
    const QList<ChatMessage> messages {
        message(1, false, 5, late.addSecs(-60)),
        message(2, false, 5, late),
        message(3, false, 5, late.addSecs(180)), // 00:01 the next day
        message(4, true, 1, std::nullopt), // no time: dated now
        message(5, false, 6, noon),
    };
    const auto marks = markTheThread(foldSendsTogether(messages), noon, 5);
    ASSERT_EQ(marks.size(), 5);
    EXPECT_EQ(marks[0].dayBreak, late.addSecs(-60));
    EXPECT_TRUE(marks[0].firstInRun);
    EXPECT_FALSE(marks[0].lastInRun);
    EXPECT_FALSE(marks[1].dayBreak);
    EXPECT_FALSE(marks[1].firstInRun);
    // The two flags are not mirror images here: message 3 starts a run while message 2 does not
    // end one. Code that derives one flag from the other would break this.
    EXPECT_FALSE(marks[1].lastInRun) << "a date line below does not end the run";
    EXPECT_EQ(marks[2].dayBreak, late.addSecs(180));
    EXPECT_TRUE(marks[2].firstInRun) << "a date line starts a run";
    EXPECT_TRUE(marks[2].lastInRun);
    EXPECT_FALSE(marks[3].dayBreak) << "a message without a time is dated now: the day of the one before";
    EXPECT_TRUE(marks[3].firstInRun);
    EXPECT_FALSE(marks[4].dayBreak);
    EXPECT_TRUE(marks[4].dividerAbove);
    EXPECT_FALSE(marks[3].dividerAbove);
}

// The date lines come from a day looked up once and reused for the times inside it; across a
// change of clocks (a 23-hour and a 25-hour day) they must still fall exactly where a local
// calendar puts them.
TEST(ThreadMarks, DateLinesFollowTheLocalCalendarAcrossAChangeOfClocks)
{
    // `qgetenv` gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore at the end relies on that difference.
    const QByteArray zoneBefore = qgetenv("TZ");
    // The C library keeps the zone it has read, so `tzset()` must follow a change of `TZ` for
    // local times to use it.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QList<ChatMessage> messages;
    const QDateTime from = QDateTime(QDate(2026, 3, 27), QTime(20, 0), Qt::UTC);
    // Every 13 minutes from 27 March to 7 April (local days), over the night the clocks go forward.
    for (int i = 0; i < 1200; ++i)
        messages << message(i + 1, i % 3 == 0, 2, from.addSecs(qint64(i) * 13 * 60));
    messages << message(2000, false, 2, QDateTime(QDate(2026, 10, 24), QTime(21, 59, 59), Qt::UTC));
    messages << message(2001, false, 2, QDateTime(QDate(2026, 10, 24), QTime(22, 0), Qt::UTC)); // local midnight
    // The local day of 25 October starts at 22:00 UTC on the 24th and lasts until 23:00 UTC on the
    // 25th. A day taken as 24 hours would end an hour early and put a date line above this
    // message.
    messages << message(2002, false, 2, QDateTime(QDate(2026, 10, 25), QTime(22, 59, 59), Qt::UTC)); // the 25-hour day's last second
    messages << message(2003, false, 2, QDateTime(QDate(2026, 10, 25), QTime(23, 0), Qt::UTC));
    const auto entries = foldSendsTogether(messages);
    const auto marks = markTheThread(entries, from, std::nullopt);
    int lines = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The expectation compares neighbours pair by pair, without a remembered day, so it checks
        // the reuse independently.
        const bool expected = i == 0 || !sameDayAs(*entries[i - 1].first().at, *entries[i].first().at);
        EXPECT_EQ(marks[i].dayBreak.has_value(), expected)
            << "entry " << i << " at " << qPrintable(entries[i].first().at->toString(Qt::ISODate));
        lines += expected ? 1 : 0;
    }
    // The steps reach from 27 March to 7 April, twelve local days. The October times add three
    // lines, for the 24th, 25th and 26th, as one of the four falls on a day already begun.
    EXPECT_EQ(lines, 12 + 3);
    // The environment belongs to the whole process, so later tests would otherwise run in the
    // Berlin zone. The checks above are EXPECTs, which let the test go on to this point after a
    // failure.
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
    tzset();
}

} // namespace
