// The search sections' rules: hits grouped by conversation, the search text marked in the shown
// body, and the found row's time.
#include "application/presentation/screens/chat/widgets/found_sections.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// Makes a hit with only the fields that grouping looks at, plus an id to recognise it by. The
// group id matters for groups and the recipient for private chats; elsewhere they stay 0.
FoundMessage hit(qint64 id, ChatScope scope, const QString &title, qint64 groupId = 0, qint64 recipient = 0)
{
    FoundMessage f;
    f.message.id = id;
    f.foundIn.scope = scope;
    f.foundIn.title = title;
    f.foundIn.groupId = groupId;
    f.foundIn.recipientId = recipient;
    return f;
}

TEST(FoundSections, GroupsByPlaceInTheOrderOfTheirFirstHit)
{
    // The titles repeat on purpose. "Gate" names two groups and a team, and "Ana" two different
    // people, so grouping by title would merge conversations that are separate.
    const QList<FoundMessage> found { hit(1, ChatScope::group, "Gate", 4), hit(2, ChatScope::team, "Gate"),
        hit(3, ChatScope::group, "Gate", 4), hit(4, ChatScope::group, "Gate", 5), hit(5, ChatScope::private_, "Ana", 0, 8),
        hit(6, ChatScope::private_, "Ana", 0, 9), hit(7, ChatScope::team, "Gate") };
    QList<QList<qint64>> ids;
    for (const auto &group : foundByConversation(found)) {
        ids.append(QList<qint64> {});
        for (const FoundMessage &f : group)
            ids.last() << f.message.id;
    }
    // Hits 1 and 3 share group 4, and 2 and 7 are the team. Hit 4 is in group 5, and 5 and 6 have
    // different recipients, so they stay alone. A group stands where its first hit stood, and its
    // hits keep their order.
    EXPECT_EQ(ids, (QList<QList<qint64>> { { 1, 3 }, { 2, 7 }, { 4 }, { 5 }, { 6 } }));

    // Neither the title nor the message has words to show, so both fallback texts appear. The two
    // hits are in the same branch and make one section.
    FoundMessage blank = hit(9, ChatScope::branch, "  ");
    const QVariantList sections = FoundSections::sections({ blank, hit(10, ChatScope::branch, "  ") }, "x", QDateTime::currentDateTime());
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.first().toMap().value("title").toString(), "A conversation");
    EXPECT_EQ(sections.first().toMap().value("count").toInt(), 2);
    const QVariantMap row = sections.first().toMap().value("rows").toList().first().toMap();
    EXPECT_FALSE(row.value("hasWords").toBool());
    EXPECT_EQ(row.value("pieces").toList().first().toMap().value("text").toString(), "A message");
}

TEST(FoundSections, MarksEveryOccurrenceInTheShownBody)
{
    using P = MarkedPiece;
    // Matches are taken from left to right and do not overlap: in "aaa" the first two letters are
    // marked and the last is left over. The query is trimmed and its case ignored, but the pieces
    // keep the body's own letters, so joined together they give the body back. A blank query marks
    // nothing.
    const QList<std::tuple<QString, QString, QList<P>>> cases {
        { "aaa", "aa", { { "aa", true }, { "a", false } } },
        { "ab AB aB x", " Ab ", { { "ab", true }, { " ", false }, { "AB", true }, { " ", false }, { "aB", true }, { " x", false } } },
        { "gate 4", "", { { "gate 4", false } } },
        { "gate 4", "   ", { { "gate 4", false } } },
        { "gate 4", "door", { { "gate 4", false } } },
        { "<b>", "b", { { "<", false }, { "b", true }, { ">", false } } },
    };
    for (const auto &[body, query, pieces] : cases)
        EXPECT_EQ(markedPieces(body, query), pieces) << body.toStdString() << " / " << query.toStdString();
    // Markup in a body stays words.
    const QString html = FoundSections::markedText({ QVariantMap { { "text", "<b>" }, { "marked", true } } }, "#3366FF");
    EXPECT_TRUE(html.contains("&lt;b&gt;")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>"));
}

TEST(FoundSections, RowTimesCountsAndHeadings)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
    // The form depends on the calendar day and not on the hours passed: today shows the time
    // alone, the day before says "Yesterday", and older dates name the month and day.
    EXPECT_EQ(foundRowWhen(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), now), "09:05");
    EXPECT_EQ(foundRowWhen(QDateTime(QDate(2026, 12, 15), QTime(21, 40)), now), "Yesterday, 21:40");
    EXPECT_EQ(foundRowWhen(QDateTime(QDate(2026, 3, 4), QTime(7, 0)), now), QStringLiteral("March 4, 07:00"));
    EXPECT_EQ(FoundSections::countText(1), "1 message");
    EXPECT_EQ(FoundSections::countText(12), "12 messages");
    EXPECT_EQ(FoundSections::furtherBackHeading(1), "One match further back");
    EXPECT_EQ(FoundSections::furtherBackHeading(3), "3 matches further back");
}

} // namespace
} // namespace zelmor
