// The short words of the conversation rows: initials, the last message's time, count pills,
// previews and the group rows' looks.

#include "core/chat/chat_row_texts.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Decodes the raw bytes of the rows as UTF-8, so names and expected initials pass through the same
// step before they are compared.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(ChatRowTexts, Initials)
{
    // Two or more words give the first character of the first and the last, so "Jean Paul Sartre"
    // is JS. One word gives its first two characters, and blank input gives "?". Characters are
    // counted as a reader sees them: the thumb and its skin tone stay together as one.
    const struct
    {
        const char *name;
        const char *initials;
    } rows[] = {
        { "  ada   lovelace ", "AL" },
        { "madonna", "MA" },
        { "q", "Q" },
        { "   ", "?" },
        { "", "?" },
        { "Jean Paul Sartre", "JS" },
        { "\tzo\xC3\xAB\n", "ZO" },
        // A letter with its mark is one character.
        { "e\xCC\x81mile", "E\xCC\x81M" },
        { "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDO" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(initialsOf(u8(row.name)), u8(row.initials)) << row.name;
}

TEST(ChatRowTexts, RelativeTimeOfTheLastMessage)
{
    // A Wednesday.
    const QDateTime now(QDate(2024, 3, 13), QTime(15, 30), Qt::LocalTime);
    // Today goes by the calendar: 23:59 yesterday is under 16 hours ago but already reads "Tue".
    // The week goes by elapsed time: 6 days 23 hours ago and 7 days ago both fall on 6 March, and
    // the first is "Wed", the second the date.
    const struct
    {
        const char *name;
        std::optional<QDateTime> at;
        const char *words;
    } rows[] = {
        { "no time", std::nullopt, "" },
        { "today at 9:05", QDateTime(QDate(2024, 3, 13), QTime(9, 5), Qt::LocalTime), "09:05" },
        { "today just after midnight", QDateTime(QDate(2024, 3, 13), QTime(0, 0), Qt::LocalTime), "00:00" },
        { "yesterday", QDateTime(QDate(2024, 3, 12), QTime(23, 59), Qt::LocalTime), "Tue" },
        { "6 days 23 hours ago", now.addSecs(-(6 * 86'400 + 23 * 3'600)), "Wed" },
        { "7 days ago", now.addDays(-7), "2024/03/06" },
        { "another year", QDateTime(QDate(2023, 11, 2), QTime(8, 0), Qt::LocalTime), "2023/11/02" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(relativeChatTime(row.at, now), QString::fromUtf8(row.words)) << row.name;
}

TEST(ChatRowTexts, CountPillsAndPreviews)
{
    EXPECT_EQ(countPill(7), QStringLiteral("7"));
    EXPECT_EQ(countPill(99), QStringLiteral("99"));
    // 99 is the last count written out, which keeps the pill to three characters.
    EXPECT_EQ(countPill(100), QStringLiteral("99+"));
    EXPECT_EQ(conversationPreview({}, true, false), QStringLiteral("Photo"));
    // Blank text counts as no text, so the picture's word stands in. The third argument adds the
    // prefix, and a real caption wins over "Photo" in the next check.
    EXPECT_EQ(conversationPreview(QStringLiteral("  "), true, true), QStringLiteral("You: Photo"));
    EXPECT_EQ(conversationPreview(QStringLiteral("caption"), true, false), QStringLiteral("caption"));
    EXPECT_EQ(conversationPreview(QStringLiteral("hello"), false, true), QStringLiteral("You: hello"));
}

TEST(ChatRowTexts, GroupRowLooks)
{
    // A channel ignores the star and red it was given and has no colour. A team or group takes a
    // given icon and falls back to its scope's icon. The unknown mauve gives the team's fallback
    // colour, while teal is recognised. The leading FF of the colours is the alpha.
    const struct
    {
        const char *scope;
        const char *icon;
        const char *colour;
        GroupRowLook look;
    } rows[] = {
        { "channel", "star", "red", { QStringLiteral("broadcast"), std::nullopt } },
        { "private", "", "", { QStringLiteral("person"), std::nullopt } },
        { "team", "", "mauve", { QStringLiteral("group"), QColor::fromRgba(0xFF4C8DFF) } },
        { "team", "shield", "teal", { QStringLiteral("shield"), QColor::fromRgba(0xFF2DD4BF) } },
        { "branch", "", "", { QStringLiteral("building"), QColor::fromRgba(0xFFE0A33A) } },
        { "group", "star", "red", { QStringLiteral("star"), QColor::fromRgba(0xFF6E7BFF) } },
    };
    for (const auto &row : rows)
        EXPECT_EQ(groupRowLook(row.scope, row.icon, row.colour), row.look) << row.scope << " " << row.colour;
}

} // namespace
