/*
 * Checks the wording and colours of the restriction card and the sign-out message, with no widgets
 * involved. The text functions take the restriction, the current time and the locale as arguments,
 * so a fixed moment and US English give exact strings.
 */
#include "application/presentation/widgets/prompts/prompts.h"
#include "application/presentation/widgets/prompts/restriction_notice.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(RestrictionCardText, TimeLineByTimeLeft)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Noon leaves room for the longest case, 3 hours, to end on the same day, so one "Until Jan
    // 15, 2026 at " prefix fits all rows.
    const QDateTime now = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::LocalTime);
    struct Case
    {
        qint64 leftSeconds;
        const char *remainder;
    };
    // Time left is rounded down to whole minutes, or to whole hours from one hour on: 3599 s gives
    // 59 minutes and 3900 s gives 1 hour. Below a minute it is held at 1, and 0 s left still
    // counts as running.
    const Case cases[] = {
        { 30, "1 minutes left" },
        { 59 * 60 + 59, "59 minutes left" },
        { 3600 + 5 * 60, "1 hour left" },
        { 3 * 3600, "3 hours left" },
        { 0, "1 minutes left" },
    };
    ActiveRestriction r;
    r.level = QStringLiteral("orange");
    for (const auto &c : cases) {
        r.endsAt = now.addSecs(c.leftSeconds);
        const QString line = RestrictionCardText::timeLine(r, now, english);
        EXPECT_TRUE(line.endsWith(QStringLiteral(" \u00B7 ") + QString::fromLatin1(c.remainder))) << line.toStdString();
        EXPECT_TRUE(line.startsWith(QStringLiteral("Until Jan 15, 2026 at "))) << line.toStdString();
    }
    // One second past the end is enough to count as ended. A restriction with no end that is not
    // permanent gets an empty line.
    r.endsAt = now.addSecs(-1);
    EXPECT_EQ(RestrictionCardText::timeLine(r, now, english), QStringLiteral("This has ended."));
    r.endsAt.reset();
    EXPECT_EQ(RestrictionCardText::timeLine(r, now, english), QString());
    // The permanent flag is looked at before the end time, so an end in the past does not turn the
    // text into "This has ended."
    r.permanent = true;
    r.endsAt = now.addSecs(-1);
    EXPECT_EQ(RestrictionCardText::timeLine(r, now, english), QStringLiteral("This does not end."));
}

TEST(RestrictionCardText, AccentIconAndBlockedActions)
{
    const QColor error(0xFF, 0x00, 0x11);
    // Orange and red each have two shades, chosen by the flag. A level without its own colour,
    // such as yellow, falls back to the error colour passed in.
    EXPECT_EQ(RestrictionCardText::accent(QStringLiteral("orange"), true, error), QColor::fromRgba(0xFFF6A93B));
    EXPECT_EQ(RestrictionCardText::accent(QStringLiteral("orange"), false, error), QColor::fromRgba(0xFFB86E00));
    EXPECT_EQ(RestrictionCardText::accent(QStringLiteral("red"), true, error), QColor::fromRgba(0xFFFF6B6B));
    EXPECT_EQ(RestrictionCardText::accent(QStringLiteral("red"), false, error), QColor::fromRgba(0xFFC62828));
    EXPECT_EQ(RestrictionCardText::accent(QStringLiteral("yellow"), false, error), error);
    EXPECT_EQ(RestrictionCardText::iconName(QStringLiteral("yellow")), QStringLiteral("block"));
    EXPECT_EQ(RestrictionCardText::iconName(QStringLiteral("red")), QStringLiteral("report"));

    ActiveRestriction r;
    r.level = QStringLiteral("red");
    r.label = QStringLiteral("Muted");
    // With nothing restricted the line is empty, with no lead-in left standing alone.
    EXPECT_EQ(RestrictionCardText::restrictedLine(r), QString());
    // Each code becomes a phrase, and the phrases are joined in the order of this list.
    r.restricts = { QStringLiteral("sign_in"), QStringLiteral("private_chat"), QStringLiteral("channel_chat"), QStringLiteral("calls") };
    EXPECT_EQ(RestrictionCardText::restrictedLine(r),
        QStringLiteral("While this lasts you cannot: signing in, sending private messages, writing in channels, placing calls."));
    r.permanent = true;
    // The real current time can be used here because the time line of a permanent restriction does
    // not depend on it.
    const auto card = RestrictionCardText::describe(r, QDateTime::currentDateTime(), QLocale(QLocale::English));
    EXPECT_EQ(card.value("accessibleLabel").toString(), QStringLiteral("Muted. . This does not end."));
}

TEST(SignOutConfirmation, MessageSaysWhereTheUserLands)
{
    // The flag says whether another account remains. If so, the text names the account being left;
    // if not, it warns about the password and the channel and leaves the name out.
    EXPECT_EQ(signOutMessage(QStringLiteral("Sara"), true),
        QStringLiteral("You will be signed out of Sara on this device and moved to your other account. Anything not sent yet is lost."));
    EXPECT_EQ(signOutMessage(QStringLiteral("Sara"), false),
        QStringLiteral(
            "You will need your password to sign in again, and this device leaves any channel it is on. Anything not sent yet is lost."));
}
