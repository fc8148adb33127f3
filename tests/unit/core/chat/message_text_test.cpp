// The words of a bubble: emoji cut out of the text, the thread's search marks, which addresses
// are links, and the rich text that puts them together.

#include "core/chat/message_bodies.h"
#include "core/chat/message_text.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(MessageText, EmojiAreCutOutOfTheWords)
{
    const TextPiece hi { QStringLiteral("hi "), false, {} };
    const struct
    {
        const char *text;
        QList<TextPiece> pieces;
    } rows[] = {
        { "", {} },
        { "no emoji", { { QStringLiteral("no emoji"), false, {} } } },
        // A marker keeps its own id.
        { "hi [e:1f600]!", { hi, { QStringLiteral("[e:1f600]"), true, QStringLiteral("1f600") }, { QStringLiteral("!"), false, {} } } },
        // A joined family stays one emoji; the variation selector and the keycap stay with theirs.
        { "hi \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
            { hi, { u8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"), true, {} } } },
        { "\xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x98\x80",
            { { u8("\xE2\x9D\xA4\xEF\xB8\x8F"), true, {} }, { u8("\xF0\x9F\x98\x80"), true, {} } } },
        // A bracket that is no marker is words.
        { "[e:no-dash]", { { QStringLiteral("[e:no-dash]"), false, {} } } },
    };
    for (const auto &row : rows)
        EXPECT_EQ(cutAtEmoji(u8(row.text)), row.pieces) << row.text;

    // An emoji the animated set knows carries its id; the rest carry none.
    animatedEmojiIds().insert(QStringLiteral("1f600"));
    const auto pieces = cutAtEmoji(u8("\xF0\x9F\x98\x80\xF0\x9F\x98\x81"));
    animatedEmojiIds().clear();
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].markerId, QStringLiteral("1f600"));
    EXPECT_EQ(pieces[1].markerId, QString());
}

TEST(MessageText, AnEmojiMarkerShowsItsEmojiOrStaysAsWritten)
{
    EXPECT_EQ(emojiPieceText(cutAtEmoji(QStringLiteral("[e:1f600]")).first()), u8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(emojiPieceText(cutAtEmoji(QStringLiteral("[e:41]")).first()), QStringLiteral("[e:41]")) << "the letter A is no emoji";
}

TEST(MessageText, SearchMarks)
{
    const struct
    {
        const char *words;
        const char *search;
        QList<MarkedRange> marks;
    } rows[] = {
        { "Abc and ab", "ab", { { 0, 2 }, { 8, 2 } } },
        { "Abc and ab", "  AB ", { { 0, 2 }, { 8, 2 } } },
        { "aaaa", "aa", { { 0, 2 }, { 2, 2 } } },
        { "aaa", "aa", { { 0, 2 } } },
        { "anything", "   ", {} },
        { "anything", "", {} },
        { "", "a", {} },
    };
    for (const auto &row : rows)
        EXPECT_EQ(searchMarks(u8(row.words), u8(row.search)), row.marks) << row.words << " / " << row.search;
}

TEST(MessageText, OnlyWebPagesAndMailAreLinks)
{
    const struct
    {
        const char *address;
        bool link;
    } rows[] = {
        { "https://a.example/x", true },
        { "HTTP://a.example", true },
        { "www.a.example", true },
        { "mailto:desk@a.example", true },
        { "mailto:nobody", false },
        { "https://", false },
        { "ftp://a.example", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "zelmor://join/1", false },
        { "", false },
    };
    for (const auto &row : rows)
        EXPECT_EQ(isOpenableLink(u8(row.address)), row.link) << row.address;
}

TEST(MessageText, RichTextMarksWordsButNeverLinksAndEscapesEverything)
{
    const BodyLook look { QColor(0x6F, 0xB2, 0xFF), QColor(10, 20, 30), false };
    const QString html = bodyRichText(QStringLiteral("ab <b>x</b> https://ab.example/ab ab"), QStringLiteral("ab"), look);
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << qPrintable(html);
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://ab.example/ab\""))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral(">https://ab.example/ab</a>"))) << "the link's words carry no mark";
    EXPECT_EQ(html.count(QStringLiteral("background-color:rgba(10,20,30,56)")), 2) << "22 % for the other matches: " << qPrintable(html);

    const QString current = bodyRichText(QStringLiteral("ab"), QStringLiteral("ab"), BodyLook { look.link, look.mark, true });
    EXPECT_TRUE(current.contains(QStringLiteral("rgba(10,20,30,140)"))) << "55 % for the current match";

    // A scheme a message may not open stays words.
    EXPECT_FALSE(bodyRichText(QStringLiteral("see ftp://files.example"), {}, look).contains(QStringLiteral("<a ")));
    // The marker's emoji is shown as its characters.
    EXPECT_TRUE(bodyRichText(QStringLiteral("[e:1f600]"), {}, look).contains(u8("\xF0\x9F\x98\x80")));
}

TEST(MessageText, RightToLeftAlignment)
{
    const struct
    {
        const char *text;
        Qt::LayoutDirection direction;
    } rows[] = {
        { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", Qt::RightToLeft },
        { "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 friend", Qt::RightToLeft },
        { "Hi \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", Qt::LeftToRight },
        { "123 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", Qt::RightToLeft },
        { "", Qt::LeftToRight },
    };
    for (const auto &row : rows)
        EXPECT_EQ(chatTextDirection(u8(row.text)), row.direction) << row.text;
}

} // namespace
