// The information page's rules: the tabs of a scope, the tab texts with their counts, the
// nothing-here words, a video cell's length and the grid of shared pictures.
#include "application/presentation/screens/chat/chat_information_page.h"
#include "core/chat/picture_layout.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

using Page = ChatInformationPage;

// The kinds are joined into one text, so the comparison checks the order of the tabs as well as
// which ones are there.
TEST(ChatInformationRules, TabsOfAScopeStartWithMembersExceptInAPrivateChat)
{
    const auto kinds = [](ChatScope scope) {
        QStringList out;
        for (const auto &tab : Page::tabsOf(scope))
            out << tab.kind;
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(kinds(ChatScope::private_), QStringLiteral("pictures,videos,files,links,voice"));
    for (ChatScope scope : { ChatScope::channel, ChatScope::team, ChatScope::branch, ChatScope::group })
        EXPECT_EQ(kinds(scope), QStringLiteral("people,pictures,videos,files,links,voice"));
}

TEST(ChatInformationRules, TabTextsAndNothingHereWords)
{
    struct Case
    {
        const char *label;
        qint64 count;
        const char *text;
    };
    // A count of zero or below leaves the bare label, so "Voice" with -3 shows no number. Large
    // counts are written without separators, as 1234567 shows.
    for (const Case &c : std::vector<Case> { { "Members", 12, "Members 12" }, { "Pictures", 4, "Pictures 4" }, { "Videos", 0, "Videos" },
             { "Links", 1, "Links 1" }, { "Voice", -3, "Voice" }, { "Files", 1234567, "Files 1234567" } }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Page::tabText(QString::fromLatin1(c.label), c.count), QString::fromUtf8(c.text));
    }
    // The label is put in lower case to fit inside the sentence.
    EXPECT_EQ(Page::nothingHere(QStringLiteral("Links")), QStringLiteral("No links in this conversation yet"));
    EXPECT_EQ(Page::nothingHere(QStringLiteral("Voice")), QStringLiteral("No voice in this conversation yet"));
}

TEST(ChatInformationRules, AVideoCellsLengthInMinutesAndTwoDigitSeconds)
{
    struct Case
    {
        qint64 ms;
        const char *text;
    };
    // Part seconds are dropped, not rounded: 999 ms reads "0:00". Minutes never turn into hours:
    // 7'385'000 ms is 7385 seconds, or 123 × 60 + 5, and reads "123:05". Zero and below give no
    // text at all, while a single millisecond already does.
    for (const Case &c : std::vector<Case> { { 0, "" }, { -5, "" }, { 1, "0:00" }, { 999, "0:00" }, { 9'000, "0:09" }, { 75'000, "1:15" },
             { 3'600'000, "60:00" }, { 7'385'000, "123:05" } }) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(Page::lengthText(c.ms), QString::fromLatin1(c.text));
    }
}

// Sets the optional media part, which is what earns a message a cell. The size may be given as
// zero or less to try the square fallback.
ChatMessage withMedia(qint64 id, int width, int height, const QString &kind = QStringLiteral("image"), qint64 durationMs = 0)
{
    ChatMessage m;
    m.id = id;
    ChatMedia media;
    media.kind = kind;
    media.width = width;
    media.height = height;
    media.durationMs = durationMs;
    m.media = media;
    return m;
}

TEST(ChatInformationRules, TheGridPacksOnlyMessagesWithMediaIntoTheWidthLessTwelve)
{
    ChatMessage bare;
    bare.id = 9;
    // The message without media stands between two that have it, so skipping it must not end the
    // packing or disturb the order. Message 2 has no width, and message 3 is a video of 75
    // seconds, expected as "1:15".
    const QList<ChatMessage> messages { withMedia(1, 1600, 900), bare, withMedia(2, 0, 500),
        withMedia(3, 720, 1280, QStringLiteral("video"), 75'000) };
    const QVariantList rows = Page::packedRows(messages, 412);
    ASSERT_FALSE(rows.isEmpty());
    // Gathered across all rows, so the final comparison also shows that packing keeps the order of
    // the messages.
    QList<qint64> ids;
    for (const QVariant &row : rows) {
        qreal width = 0;
        const QVariantList cells = row.toMap().value(QStringLiteral("cells")).toList();
        for (const QVariant &cell : cells) {
            const QVariantMap c = cell.toMap();
            ids << c.value(QStringLiteral("id")).toLongLong();
            width += c.value(QStringLiteral("width")).toReal();
            if (c.value(QStringLiteral("id")).toLongLong() == 2) {
                EXPECT_DOUBLE_EQ(c.value(QStringLiteral("width")).toReal(), c.value(QStringLiteral("height")).toReal())
                    << "a size below 1 counts as a square";
            }
            if (c.value(QStringLiteral("id")).toLongLong() == 3) {
                EXPECT_TRUE(c.value(QStringLiteral("video")).toBool());
                EXPECT_EQ(c.value(QStringLiteral("length")).toString(), QStringLiteral("1:15"));
            }
        }
        // Gaps lie only between cells, so a row of three has two of them. The width is 412 - 12 =
        // 400, and the extra half leaves room for rounding.
        EXPECT_LE(width + PackedIntoRows::gap * (cells.size() - 1), 400.5) << "a row fits the width less 12";
    }
    EXPECT_EQ(ids, (QList<qint64> { 1, 2, 3 })) << "the message without media takes no cell";
    // With nothing to show there are no rows, not one empty row.
    EXPECT_TRUE(Page::packedRows({ bare }, 412).isEmpty());
}

} // namespace
} // namespace zelmor
