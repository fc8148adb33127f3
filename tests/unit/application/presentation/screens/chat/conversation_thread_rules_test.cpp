// The conversation thread's pure rules: the client key of a send, the guess at the reactions
// once a held reaction is applied, the quoted passage cut between characters, and the room the
// time line keeps at the end of a message's words, and the prepared messages a conversation offers.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/thread_prepared_messages.h"
#include "core/chat/place_messages.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// The key is three parts joined by "-". A minus sign inside a part would make a fourth when split,
// which is why the counter loses its sign and the hash must be unsigned.
TEST(ConversationThreadRules, ClientKeyIsTimeNumberAndTextHash)
{
    const QString first = chatClientKey(1'700'000'000'123'456, 0, QStringLiteral("hello"));
    const QStringList parts = first.split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 3) << first.toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("1700000000123456"));
    EXPECT_EQ(parts[1], QStringLiteral("0"));
    bool unsignedHash = false;
    // The conversion fails for a negative number and for one above 4294967295, so it checks the
    // sign and the 32-bit range together.
    parts[2].toUInt(&unsignedHash);
    EXPECT_TRUE(unsignedHash) << "the hash is an unsigned 32-bit number: " << parts[2].toStdString();
    // The echo counter goes -1, -2, ...: the key's middle number is its absolute value.
    EXPECT_EQ(chatClientKey(5, -1, QStringLiteral("hello")).split(QLatin1Char('-'))[1], QStringLiteral("1"));
    EXPECT_EQ(chatClientKey(5, -2, QStringLiteral("hello")).split(QLatin1Char('-'))[1], QStringLiteral("2"));
    // Stable for one text, different for another.
    EXPECT_EQ(chatClientKey(5, 0, QStringLiteral("hello")), chatClientKey(5, 0, QStringLiteral("hello")));
    // One letter apart is enough for another key at the same time and counter; without the hash
    // both would be "5-0".
    EXPECT_NE(chatClientKey(5, 0, QStringLiteral("hello")), chatClientKey(5, 0, QStringLiteral("hullo")));
}

// Only the id matters to these tests: it is how the user is found among the people of a reaction.
ReactionPerson person(qint64 id, const char *name)
{
    return ReactionPerson { id, QString::fromUtf8(name), false, {} };
}

// A user holds at most one reaction to a message, so choosing an emoji also takes the user off the
// old one. An empty mark is a removal, while choosing the held emoji again changes nothing.
TEST(ConversationThreadRules, GuessAtMovesRemovesAndCapsTheReactions)
{
    const ReactionPerson me = person(7, "Me");
    const MessageReaction mineThumb { QStringLiteral("👍"), 2, true, { me, person(8, "Ana") } };
    const MessageReaction lonelyHeart { QStringLiteral("❤"), 1, true, { me } };
    // Already lists three people, which is what makes the cap show once the user joins.
    const MessageReaction theirFire { QStringLiteral("🔥"), 3, false, { person(8, "Ana"), person(9, "Bo"), person(10, "Cy") } };
    const struct
    {
        const char *name;
        QList<MessageReaction> before;
        QString mark;
        // The count and the people are separate: the count is the full number, the people are a
        // list of at most three. When the user moves from 👍 to 🔥, 👍 goes from 2 to 1 and 🔥 from 3
        // to 4, but 🔥 still lists 3 people because one of the earlier ones makes room.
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
        // The loop below reads both lists by the same index, so a different length has to stop
        // here.
        ASSERT_EQ(got.size(), c.after.size()) << c.name;
        // Comparing by position also checks the order: a known emoji keeps its place and a new one
        // goes to the end.
        for (qsizetype i = 0; i < got.size(); ++i) {
            const auto &[emoji, count, mine, people] = c.after[i];
            EXPECT_EQ(got[i].emoji, emoji) << c.name;
            EXPECT_EQ(got[i].count, count) << c.name;
            EXPECT_EQ(got[i].mine, mine) << c.name;
            EXPECT_EQ(got[i].people.size(), people) << c.name;
            // The mine flag and the list must agree: the user is first where the reaction is
            // theirs and absent where it is not, so a move may not leave them listed under the old
            // emoji.
            if (mine)
                EXPECT_EQ(got[i].people.first().id, me.id) << c.name << ": the user comes first";
            else
                EXPECT_FALSE(std::any_of(got[i].people.begin(), got[i].people.end(), [&](const auto &p) { return p.id == me.id; }))
                    << c.name;
        }
    }
}

// The limit is 500 UTF-16 units after trimming, but the cut falls only between whole characters as
// a reader sees them, so the result can be shorter than 500.
TEST(ConversationThreadRules, QuotedPassageIsCutBetweenCharacters)
{
    const QString face = QStringLiteral("😀"); // two UTF-16 units
    const QString family = QStringLiteral("👨\u200d👩\u200d👧"); // one character of 8 units
    // Each filler brings the last character to the limit. 499 + 2 for the face is 501, so the face
    // goes and 499 stay; 498 + 2 is exactly 500 and stays. The family takes 496 + 8 = 504, so all
    // 8 units go and 496 stay, though part of it would fit. The marked letter is 2 units, so 499 +
    // 2 drops the letter along with its mark.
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
        // Checked apart from the expected text, so a wrong expectation in the table cannot let a
        // passage over the limit through.
        EXPECT_LE(got.size(), 500) << c.name;
    }
}

TEST(ConversationThreadRules, TheTimeLineKeepsRoomByWhatItShows)
{
    const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0));
    // Builds a message of plain words, so neither the place rule nor the contact rule steps in and
    // only the four flags decide the room.
    const auto message = [&](bool timed, bool mine, bool edited, bool pinned) {
        ChatMessage m;
        m.body = QStringLiteral("words");
        m.at = timed ? std::optional<QDateTime>(noon) : std::nullopt;
        m.mine = mine;
        m.edited = edited;
        m.pinned = pinned;
        return m;
    };
    // The figures add up as 10 once for the line itself, 30 for the time, 18 for the ticks, 36 for
    // the edited mark and 14 for the pin. A time alone is 10 + 30 = 40, a pin alone 10 + 14 = 24,
    // and everything is 10 + 30 + 18 + 36 + 14 = 108. The first case is an own message: with no
    // time, edit or pin there is no line, so the ticks take no room either.
    const struct
    {
        const char *name;
        ChatMessage message;
        int room;
    } cases[] = {
        { "no time, edit or pin", message(false, true, false, false), 0 },
        { "their message with a time", message(true, false, false, false), 40 },
        { "an own message adds the ticks", message(true, true, false, false), 58 },
        { "edited without a time", message(false, false, true, false), 46 },
        { "pinned without a time", message(false, false, false, true), 24 },
        { "everything", message(true, true, true, true), 108 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(roomForTheTime(c.message), c.room) << c.name;

    // Places and contacts draw their own time line.
    ChatMessage place = message(true, true, false, false);
    // A place is known by its body text alone, with no field set for it. As an own timed message
    // of plain words this one would get 58.
    place.body = ChatLocationMessage(52.5, -1.25).wire();
    EXPECT_EQ(roomForTheTime(place), 0) << "a place";
    ChatMessage live = message(true, true, false, false);
    // Here the body is still plain words, so it is the live place field that takes the room away.
    live.liveLocation = LivePlace {};
    EXPECT_EQ(roomForTheTime(live), 0) << "a live place";
    ChatMessage card = message(true, false, false, false);
    card.contact = SharedContact { 4, QStringLiteral("Ana") };
    EXPECT_EQ(roomForTheTime(card), 0) << "a contact";
}

// The main switch rules over everything, then the switch for the kind of conversation; what is
// left is the operator's list followed by the user's own.
TEST(ConversationThreadRules, PreparedMessagesFollowTheSettingsForTheKindOfConversation)
{
    const QStringList theirs { QStringLiteral("On my way"), QStringLiteral("Copy that") };
    // "copy THAT" repeats the operator's "Copy that" in other letters, so it is dropped. The
    // operator's spelling survives because that list comes first.
    const QStringList mine { QStringLiteral("copy THAT"), QStringLiteral("Back in five") };
    // The default choices offer everything, so each case below turns off just one thing.
    const PreparedMessagesChoices all;
    // The arguments of copyWith are, in order, the main switch, private chats, groups and the
    // user's own messages; an empty one keeps its value. Turning groups off empties a team chat
    // but leaves a private chat all three texts.
    const struct
    {
        const char *name;
        ChatScope scope;
        PreparedMessagesChoices choices;
        QStringList texts;
    } cases[] = {
        { "a channel: the operator's first, then mine without case repeats", ChatScope::channel, all,
            { QStringLiteral("On my way"), QStringLiteral("Copy that"), QStringLiteral("Back in five") } },
        { "a team chat counts as a group", ChatScope::team, all.copyWith({}, {}, false, {}), {} },
        { "a private chat ignores the groups' switch", ChatScope::private_, all.copyWith({}, {}, false, {}),
            { QStringLiteral("On my way"), QStringLiteral("Copy that"), QStringLiteral("Back in five") } },
        { "a private chat with them off there", ChatScope::private_, all.copyWith({}, false, {}, {}), {} },
        { "switched off", ChatScope::group, all.copyWith(false, {}, {}, {}), {} },
        { "without mine", ChatScope::branch, all.copyWith({}, {}, {}, false), theirs },
    };
    for (const auto &c : cases) {
        QStringList got;
        for (const PreparedMessage &m : preparedMessagesOffered(c.scope, c.choices, theirs, mine))
            got << m.text;
        // Comparing whole lists checks the order as well as the texts.
        EXPECT_EQ(got, c.texts) << c.name;
    }
}

} // namespace
} // namespace zelmor
