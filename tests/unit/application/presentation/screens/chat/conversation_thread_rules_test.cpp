// The conversation thread's pure rules: the client key of a send, the guess at the reactions
// once a held reaction is applied, and the quoted passage cut between characters.
#include "application/presentation/screens/chat/conversation_thread.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

TEST(ConversationThreadRules, ClientKeyIsTimeNumberAndTextHash)
{
    const QString first = chatClientKey(1'700'000'000'123'456, 0, QStringLiteral("hello"));
    const QStringList parts = first.split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 3) << first.toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("1700000000123456"));
    EXPECT_EQ(parts[1], QStringLiteral("0"));
    bool unsignedHash = false;
    parts[2].toUInt(&unsignedHash);
    EXPECT_TRUE(unsignedHash) << "the hash is an unsigned 32-bit number: " << parts[2].toStdString();
    // The echo counter goes -1, -2, ...: the key's middle number is its absolute value.
    EXPECT_EQ(chatClientKey(5, -1, QStringLiteral("hello")).split(QLatin1Char('-'))[1], QStringLiteral("1"));
    EXPECT_EQ(chatClientKey(5, -2, QStringLiteral("hello")).split(QLatin1Char('-'))[1], QStringLiteral("2"));
    // Stable for one text, different for another.
    EXPECT_EQ(chatClientKey(5, 0, QStringLiteral("hello")), chatClientKey(5, 0, QStringLiteral("hello")));
    EXPECT_NE(chatClientKey(5, 0, QStringLiteral("hello")), chatClientKey(5, 0, QStringLiteral("hullo")));
}

ReactionPerson person(qint64 id, const char *name)
{
    return ReactionPerson { id, QString::fromUtf8(name), false, {} };
}

TEST(ConversationThreadRules, GuessAtMovesRemovesAndCapsTheReactions)
{
    const ReactionPerson me = person(7, "Me");
    const MessageReaction mineThumb { QStringLiteral("👍"), 2, true, { me, person(8, "Ana") } };
    const MessageReaction lonelyHeart { QStringLiteral("❤"), 1, true, { me } };
    const MessageReaction theirFire { QStringLiteral("🔥"), 3, false, { person(8, "Ana"), person(9, "Bo"), person(10, "Cy") } };
    const struct
    {
        const char *name;
        QList<MessageReaction> before;
        QString mark;
        QList<std::tuple<QString, qint64, bool, int>> after; // emoji, count, mine, people
    } cases[] = {
        { "a new reaction is appended", { theirFire }, QStringLiteral("😮"),
            { { QStringLiteral("🔥"), 3, false, 3 }, { QStringLiteral("😮"), 1, true, 1 } } },
        { "moving it takes one from the old emoji, not two reactions", { mineThumb, theirFire }, QStringLiteral("🔥"),
            { { QStringLiteral("👍"), 1, false, 1 }, { QStringLiteral("🔥"), 4, true, 3 } } },
        { "a removal drops a reaction of one", { lonelyHeart, theirFire }, QString(), { { QStringLiteral("🔥"), 3, false, 3 } } },
        { "a removal lowers a shared one", { mineThumb }, QString(), { { QStringLiteral("👍"), 1, false, 1 } } },
        { "the same emoji again stays one", { lonelyHeart }, QStringLiteral("❤"), { { QStringLiteral("❤"), 1, true, 1 } } },
    };
    for (const auto &c : cases) {
        const QList<MessageReaction> got = guessReactions(c.before, c.mark, me);
        ASSERT_EQ(got.size(), c.after.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i) {
            const auto &[emoji, count, mine, people] = c.after[i];
            EXPECT_EQ(got[i].emoji, emoji) << c.name;
            EXPECT_EQ(got[i].count, count) << c.name;
            EXPECT_EQ(got[i].mine, mine) << c.name;
            EXPECT_EQ(got[i].people.size(), people) << c.name;
            if (mine)
                EXPECT_EQ(got[i].people.first().id, me.id) << c.name << ": the user comes first";
            else
                EXPECT_FALSE(std::any_of(got[i].people.begin(), got[i].people.end(), [&](const auto &p) { return p.id == me.id; }))
                    << c.name;
        }
    }
}

TEST(ConversationThreadRules, QuotedPassageIsCutBetweenCharacters)
{
    const QString face = QStringLiteral("😀"); // two UTF-16 units
    const QString family = QStringLiteral("👨\u200d👩\u200d👧"); // one character of 8 units
    const struct
    {
        const char *name;
        QString body;
        QString expected;
    } cases[] = {
        { "short, trimmed", QStringLiteral("  hello  "), QStringLiteral("hello") },
        { "600 letters keep 500", QString(600, QLatin1Char('a')), QString(500, QLatin1Char('a')) },
        { "exactly 500", QString(500, QLatin1Char('b')), QString(500, QLatin1Char('b')) },
        { "a surrogate pair across the limit goes whole", QString(499, QLatin1Char('c')) + face + QStringLiteral("tail"),
            QString(499, QLatin1Char('c')) },
        { "a pair ending on the limit stays", QString(498, QLatin1Char('c')) + face + QStringLiteral("tail"),
            QString(498, QLatin1Char('c')) + face },
        { "a joined emoji across the limit goes whole", QString(496, QLatin1Char('d')) + family + QStringLiteral("x"),
            QString(496, QLatin1Char('d')) },
        { "a letter with its mark stays together", QString(499, QLatin1Char('e')) + QStringLiteral("e\u0301") + QStringLiteral("z"),
            QString(499, QLatin1Char('e')) },
    };
    for (const auto &c : cases) {
        const QString got = quotedPassage(c.body);
        EXPECT_EQ(got, c.expected) << c.name << " (" << got.size() << " units)";
        EXPECT_LE(got.size(), 500) << c.name;
    }
}

} // namespace
} // namespace zelmor
