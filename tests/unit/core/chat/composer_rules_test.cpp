// The composer's rules without a view: line limit, trailing control, emoji panel edits, the
// keyboard picture's name and the thread's bottom lift.
#include "core/chat/composer_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelmor {
namespace {

TEST(ComposerRules, LineLimitFollowsTheFreeHeight)
{
    const struct
    {
        double room;
        double scale;
        int lines;
    } cases[] = {
        { 277.3, 1, 5 },
        { 1000, 1, 5 },
        { 277.2, 1, 4 },
        { 166.4, 1, 3 },
        { 166.3, 1, 2 },
        { 110.9, 1, 2 },
        { 110.8, 1, 1 },
        { 0, 1, 1 },
        { -50, 1, 1 },
        // Larger text takes more of the room per line.
        { 277.3, 2, 2 },
        { std::numeric_limits<double>::quiet_NaN(), 1, 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(composer::lineLimit(c.room, c.scale), c.lines) << c.room << " x" << c.scale;
}

TEST(ComposerRules, TrailingControl)
{
    const struct
    {
        bool canSpeak, hasText, editing;
        int left, total;
        const char *control;
    } cases[] = {
        { true, false, false, 0, 0, "say-it" },
        { true, true, false, 0, 0, "send" },
        { false, false, false, 0, 0, "send" },
        // Editing: always save, even empty.
        { true, false, true, 0, 0, "save" },
        // A pause shows the ring and keeps the microphone away even with an empty field.
        { true, false, false, 3, 3, "cooldown" },
        { true, true, true, 3, 5, "cooldown" },
        // Seconds left without a total: the send button, not the ring.
        { true, true, false, 2, 0, "send" },
        { true, false, false, 2, 0, "send" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(composer::trailing(c.canSpeak, c.hasText, c.editing, c.left, c.total), QLatin1String(c.control))
            << c.canSpeak << c.hasText << c.editing << " " << c.left << "/" << c.total;
}

TEST(ComposerRules, EmojiGoesInPlaceOfTheSelection)
{
    const QString smile = QStringLiteral("\U0001F600");
    EXPECT_EQ(composer::writeEmoji(QStringLiteral("ab"), 1, 1, smile), (composer::Edited { QStringLiteral("a") + smile + "b", 3 }));
    EXPECT_EQ(composer::writeEmoji(QStringLiteral("abcd"), 3, 1, smile), (composer::Edited { QStringLiteral("a") + smile + "d", 3 }));
    // No valid selection: at the end.
    EXPECT_EQ(composer::writeEmoji(QStringLiteral("ab"), -1, -1, smile), (composer::Edited { QStringLiteral("ab") + smile, 4 }));
    EXPECT_EQ(composer::writeEmoji(QStringLiteral("ab"), 1, 9, smile), (composer::Edited { QStringLiteral("ab") + smile, 4 }));
}

// Backspace takes the last character as the user sees it: a family, a flag or a keycap whole,
// never one code point of it.
TEST(ComposerRules, BackspaceRemovesTheWholeCharacter)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString flag = QStringLiteral("\U0001F1EE\U0001F1F7");
    const QString keycap = QStringLiteral("#\uFE0F\u20E3");
    const QString toned = QStringLiteral("\U0001F44B\U0001F3FD");
    const QString persian = QStringLiteral("\u0633\u0644\u0627\u0645");
    const struct
    {
        QString text;
        int caret;
        QString left;
        int at;
    } cases[] = {
        { "hi" + family, int(2 + family.size()), "hi", 2 },
        { flag + flag, int(2 * flag.size()), flag, int(flag.size()) },
        // A flag after a pictograph, and a lone indicator after a flag.
        { toned + flag, int(toned.size() + flag.size()), toned, int(toned.size()) },
        { "a" + flag + flag.left(2), int(1 + flag.size() + 2), "a" + flag, int(1 + flag.size()) },
        { "a" + keycap, int(1 + keycap.size()), "a", 1 },
        { toned + "!", int(toned.size()), "!", 0 },
        { persian, int(persian.size()), persian.left(3), 3 },
        { "abc", 2, "ac", 1 },
        { "abc", 0, "abc", 0 },
        { "", 0, "", 0 },
        // A caret past the end counts from the end.
        { "abc", 9, "ab", 2 },
    };
    for (const auto &c : cases) {
        const auto edited = composer::backspace(c.text, c.caret);
        EXPECT_EQ(edited.text, c.left) << c.text.toStdString();
        EXPECT_EQ(edited.caret, c.at) << c.text.toStdString();
    }
}

TEST(ComposerRules, KeyboardPictureName)
{
    const struct
    {
        const char *mime;
        const char *name;
    } cases[] = {
        { "image/png", "sticker.png" },
        { "image/webp; codecs=x", "sticker.webp" },
        { "image/", "sticker.png" },
        { "", "sticker.png" },
        { "image/svg+xml", "sticker.svg+xml" },
        // Nothing from outside can name a folder.
        { "image/../../etc/passwd", "sticker.etcpasswd" },
        { "image/..", "sticker.png" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(composer::keyboardPictureName(QString::fromLatin1(c.mime)), QLatin1String(c.name)) << c.mime;
}

TEST(ComposerRules, BottomLift)
{
    const double infinite = std::numeric_limits<double>::infinity();
    const struct
    {
        double height, chrome, keyboard, safe, lift;
    } cases[] = {
        { 800, 0, 0, 20, 20 },
        { 800, 56, 0, 20, 86 },
        { 800, 56, 300, 20, 300 },
        { 400, 0, 300, 0, 220 },
        { 150, 0, 300, 0, 0 },
        { infinite, 0, 900, 0, 900 },
        { std::numeric_limits<double>::quiet_NaN(), 56, 0, 20, 86 },
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(chatThreadBottomLift(c.height, c.chrome, c.keyboard, c.safe), c.lift) << c.height << " " << c.keyboard;
}

TEST(ComposerRules, WindowKeyboardInset)
{
    EXPECT_EQ(windowKeyboardInset(600, 0), 0);
    EXPECT_EQ(windowKeyboardInset(600, -1), 0);
    EXPECT_EQ(windowKeyboardInset(600, 2), 300);
    EXPECT_EQ(windowKeyboardInset(0, 1.5), 0);
}

} // namespace
} // namespace zelmor
