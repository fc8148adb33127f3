// The message menu's rules (which rows, where it goes) and the reactions' rules (count text,
// faces, the strip's arriving and leaving pills, the local guess of a reaction).
#include "application/presentation/screens/chat/widgets/message_marks.h"
#include "application/presentation/screens/chat/widgets/message_menu.h"
#include "application/presentation/screens/chat/widgets/prepared_messages_bar.h"
#include "core/time/clock.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// Tests start from nothing and switch on the rights they are about. A plain MessageRights {} would
// not do, since it already lets through reply, copy and forward, as the "everything" card further
// down shows.
MessageRights noRights()
{
    MessageRights r;
    r.reply = r.quote = r.forward = r.copy = r.edit = r.delete_ = r.deleteForMe = r.select = r.react = r.pin = r.save = r.info = false;
    return r;
}

ChatAttachment attachmentOf(ChatAttachmentKind kind)
{
    ChatAttachment a;
    a.kind = kind;
    return a;
}

// The plainest message: a body and no rights, no attachment, no reactions. The tests add one thing
// at a time to it.
ChatMessage words(const QString &body = QStringLiteral("Gate 4 is open"))
{
    ChatMessage m;
    m.id = 7;
    m.body = body;
    m.rights = noRights();
    return m;
}

// Keeps only the actions, so a whole card can be compared, order included, without its texts and
// icons.
QList<MessageAction> actionsOf(const QList<MessageMenuRow> &rows)
{
    QList<MessageAction> out;
    for (const MessageMenuRow &row : rows)
        out << row.action;
    return out;
}

TEST(MessageMenuRules, WordsAloneTable)
{
    struct Case
    {
        const char *what;
        // Applied to a new words() message for each row, so no case inherits anything from the one
        // before.
        std::function<void(ChatMessage &)> change;
        bool onlyWords;
    };
    // An image attachment by itself does not count against the message, but the picture flag does,
    // even on a deleted one. Being timed counts only while the message is live. Any other
    // attachment, such as a file, or a special kind also rules it out.
    const std::vector<Case> cases {
        { "plain words", [](ChatMessage &) {}, true },
        { "a picture flag", [](ChatMessage &m) { m.hasImage = true; }, false },
        { "an image attachment", [](ChatMessage &m) { m.attachment = attachmentOf(ChatAttachmentKind::image); }, true },
        { "a file attachment", [](ChatMessage &m) { m.attachment = attachmentOf(ChatAttachmentKind::file); }, false },
        { "timed, live", [](ChatMessage &m) { m.isTimed = true; }, false },
        { "timed, deleted", [](ChatMessage &m) { m.isTimed = m.deleted = true; }, true },
        { "timed, deleted, with a picture", [](ChatMessage &m) { m.isTimed = m.deleted = m.hasImage = true; }, false },
        { "a kind", [](ChatMessage &m) { m.kind = QStringLiteral("location"); }, false },
    };
    for (const Case &c : cases) {
        ChatMessage m = words();
        c.change(m);
        EXPECT_EQ(isOnlyWords(m), c.onlyWords) << c.what;
    }
}

TEST(MessageMenuRules, CardRowsFollowTheRights)
{
    using A = MessageAction;
    // Has something for every row of the card. The messages below are copies of it with one thing
    // changed, so a row missing from their lists comes from that change.
    ChatMessage all = words();
    all.rights = MessageRights {};
    all.rights.edit = all.rights.info = all.rights.delete_ = true;
    all.media = ChatMedia {};
    // One reaction is enough for the "who reacted" row to appear.
    all.reactions = { { QStringLiteral("👍"), 1, false, {} } };

    ChatMessage pinned = all;
    pinned.pinned = true;
    // "Picture gone" is simply that hasImage was never set on the copied message.
    ChatMessage expiredPhoto = all; // timed, picture gone, not deleted
    expiredPhoto.isTimed = true;
    ChatMessage noSave = all;
    noSave.media->allowSave = false;
    ChatMessage empty = all;
    empty.body = QStringLiteral("   ");
    ChatMessage onlyDeleteForMe = words();
    onlyDeleteForMe.rights.deleteForMe = true;
    ChatMessage onlyReact = words();
    onlyReact.rights.react = true;

    struct Case
    {
        const char *what;
        ChatMessage message;
        bool canSpeak;
        bool showInChat;
        QList<MessageAction> rows;
    };
    // The rows have one fixed order, with "show in chat" first and delete last; a row that does
    // not apply is left out and the others close up. Speaking needs canSpeak and words to read:
    // the timed photo and the blank body have no such row although canSpeak is true.
    const std::vector<Case> cases {
        { "everything", all, true, true,
            { A::showInChat, A::reply, A::copy, A::forward, A::pin, A::edit, A::speak, A::save, A::whoReacted, A::info, A::delete_ } },
        { "pinned offers Unpin", pinned, false, false,
            { A::reply, A::copy, A::forward, A::unpin, A::edit, A::save, A::whoReacted, A::info, A::delete_ } },
        { "an expired timed photo: no pin, edit nor save", expiredPhoto, true, false,
            { A::reply, A::copy, A::forward, A::whoReacted, A::info, A::delete_ } },
        { "saving not allowed by the media", noSave, false, false,
            { A::reply, A::copy, A::forward, A::pin, A::edit, A::whoReacted, A::info, A::delete_ } },
        { "an empty body: no Copy, no Read it out", empty, true, false,
            { A::reply, A::forward, A::pin, A::edit, A::save, A::whoReacted, A::info, A::delete_ } },
        { "delete for me alone shows Delete", onlyDeleteForMe, false, false, { A::delete_ } },
        { "react alone: an empty card", onlyReact, false, false, {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(actionsOf(messageMenuRows(c.message, c.canSpeak, c.showInChat)), c.rows) << c.what;

    // Called without the third argument, which leaves out "show in chat". Reply, copy and forward
    // come first, so index 3 is the pin row.
    const QList<MessageMenuRow> rows = messageMenuRows(pinned, false);
    EXPECT_EQ(rows[3].text, QStringLiteral("Unpin"));
    EXPECT_EQ(rows[3].icon, QStringLiteral("pin-outline"));

    // The right to react adds no row to the card, yet the menu is offered for it. Whether a menu
    // is offered therefore cannot be decided by the rows alone.
    EXPECT_TRUE(offersMessageMenu(onlyReact, false));
    ChatMessage nothing = words();
    EXPECT_FALSE(offersMessageMenu(nothing, false));
    EXPECT_TRUE(offersMessageMenu(nothing, true)); // it can still be read aloud
    ChatMessage deleted = all;
    deleted.deleted = true;
    // Deletion overrides the rest: this message still has all its rights and could be read aloud,
    // but no menu is offered.
    EXPECT_FALSE(offersMessageMenu(deleted, true));
}

TEST(MessageMenuRules, PlacementAgainstTheBubbleAndTheSafeArea)
{
    // These sizes fix the limits for the whole table. The menu keeps 10 from the safe area, so its
    // top lies between 24 + 10 = 34 and 760 - 16 - 10 - 320 = 414, and its left edge between 10
    // and 420 - 10 - 300 = 110.
    const QSizeF screen(420, 760);
    const QMarginsF safe(0, 24, 0, 16);
    const QSizeF menu(300, 320);
    struct Case
    {
        const char *what;
        QRectF bubble;
        bool mine;
        QPointF at;
    };
    // The gap to the bubble is 8. Below gives 100 + 60 + 8 = 168. At 600 that would be 668, past
    // 414, so it goes above: 600 - 8 - 320 = 272. With a bubble from 300 to 600, above would be
    // -28, over the top limit, so it falls back to 414. Own messages align on the right: 206 + 200
    // - 300 = 106.
    const std::vector<Case> cases {
        { "others': below, left edges aligned", { 14, 100, 200, 60 }, false, { 14, 168 } },
        { "own: below, right edges aligned", { 206, 100, 200, 60 }, true, { 106, 168 } },
        { "near the foot: above the bubble", { 14, 600, 200, 60 }, false, { 14, 272 } },
        { "taller than the screen: the lowest allowed top", { 14, 20, 200, 900 }, false, { 14, 414 } },
        { "no room above either: the lowest allowed top", { 14, 300, 200, 300 }, false, { 14, 414 } },
        { "off the left edge: clamped to 10", { -40, 100, 200, 60 }, false, { 10, 168 } },
        { "own off the right edge: clamped to W - 10 - width", { 300, 100, 200, 60 }, true, { 110, 168 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeAgainstTheMessage(c.bubble, c.mine, menu, screen, safe), c.at) << c.what;

    // A screen too small for the menu: the highest allowed top and 10 from the left.
    EXPECT_EQ(placeAgainstTheMessage({ 14, 100, 200, 60 }, true, { 300, 500 }, { 250, 400 }, safe), QPointF(10, 34));
    // Never wider than 300 nor than the window less 20; never taller than the safe height less 20.
    EXPECT_EQ(messageMenuLimits({ 1200, 800 }, safe), QSizeF(300, 740));
    // The width is the smaller of 300 and 280 - 20 = 260. The height is 800 - 24 - 16 - 20 = 740
    // in both cases.
    EXPECT_EQ(messageMenuLimits({ 280, 800 }, safe), QSizeF(260, 740));
}

TEST(MessageMenuRules, FortyEightQuickReactionsAndTheUsersOwn)
{
    const QStringList &all = quickReactions();
    // Must hold before the list is cut up below. The order counts as well: the first eight and the
    // last are checked by position.
    ASSERT_EQ(all.size(), 48);
    EXPECT_EQ(all.mid(0, 8).join(QString()), QStringLiteral("👍❤️😂😮😢🙏✅❌"));
    EXPECT_EQ(all.last(), QStringLiteral("🤙"));
    // Only the heart, the warning sign and the writing hand carry the presentation selector.
    QStringList selected;
    for (const QString &e : all)
        if (e.endsWith(QChar(0xFE0F)))
            selected << e;
    EXPECT_EQ(selected, (QStringList { QStringLiteral("❤️"), QStringLiteral("⚠️"), QStringLiteral("✍️") }));
    // A set drops duplicates, so the same size means that no emoji is listed twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 48);

    ChatMessage m = words();
    m.reactions = { { QStringLiteral("👍"), 3, true, {} }, { QStringLiteral("🔥"), 1, false, {} } };
    // The third field marks a reaction as the user's own; the count of 3 plays no part.
    EXPECT_EQ(myMarks(m), QStringList { QStringLiteral("👍") });
}

TEST(ReactionPillRules, CountTextAndFaces)
{
    // Below 100000 there is one decimal, from there on whole thousands. The choice is made on the
    // count before rounding, so 99960 becomes "100.0K" while 100000 is "100K", and 999999 is still
    // "1000K" instead of "1.0M".
    const std::vector<std::pair<qint64, const char *>> counts {
        { 0, "0" },
        { 999, "999" },
        { 1000, "1.0K" },
        { 12345, "12.3K" },
        { 99960, "100.0K" },
        { 100000, "100K" },
        { 123456, "123K" },
        { 999999, "1000K" },
        { 1000000, "1.0M" },
        { 2500000, "2.5M" },
    };
    for (const auto &[count, text] : counts)
        EXPECT_EQ(ReactionPill::howMany(count), QString::fromLatin1(text)) << count;

    const ReactionPerson a { 1, QStringLiteral("Ana"), false, QStringLiteral("👍") };
    const ReactionPerson b { 2, QStringLiteral("Bo"), true, QStringLiteral("👍") };
    const ReactionPerson c { 3, QStringLiteral("Cy"), false, QStringLiteral("👍") };
    const ReactionPerson d { 4, QStringLiteral("Di"), false, QStringLiteral("👍") };
    struct Case
    {
        const char *what;
        MessageReaction reaction;
        bool faces;
    };
    // Faces replace the number only when everyone who reacted is listed and there are at most
    // three of them. With two counted and one listed, the faces would hide someone, so the number
    // stays.
    const std::vector<Case> cases {
        { "two of two listed", { QStringLiteral("👍"), 2, false, { a, b } }, true },
        { "two, one listed", { QStringLiteral("👍"), 2, false, { a } }, false },
        { "three of three", { QStringLiteral("👍"), 3, true, { a, b, c } }, true },
        { "four always a number", { QStringLiteral("👍"), 4, false, { a, b, c, d } }, false },
        { "nobody listed", { QStringLiteral("👍"), 1, false, {} }, false },
    };
    for (const Case &k : cases)
        EXPECT_EQ(ReactionPill::showsFaces(k.reaction), k.faces) << k.what;
}

// Drives the strip with a virtual clock, so the 260 ms of an animation pass exactly when a test
// says so and without waiting.
class ReactionsStrip : public ::testing::Test
{
protected:
    static MessageReaction r(const char *emoji, qint64 count = 1) { return { QString::fromUtf8(emoji), count, false, {} }; }
    // One text per pill in drawing order: "going" for one that is leaving, "settled" for one that
    // does not pop in, and the bare emoji for one that does.
    QStringList drawn() const
    {
        QStringList out;
        for (const StripPill &p : strip.pillList())
            out << p.reaction.emoji + (p.going ? QStringLiteral(" going") : p.settled ? QStringLiteral(" settled") : QString());
        return out;
    }
    // Declared before the strip because the strip is built with it. Members are destroyed in
    // reverse order, so the clock also outlasts the strip.
    VirtualClock clock;
    ReactionsStripState strip { clock };
};

TEST_F(ReactionsStrip, PillsArriveAndLeaveOver260Ms)
{
    // The pills of the very first update are settled at once: a message that appears with
    // reactions does not animate them.
    strip.update({ r("👍"), r("🔥") });
    EXPECT_EQ(drawn(), (QStringList { "👍 settled", "🔥 settled" }));

    // One arrives (pops in), one leaves and is still drawn, shrinking, until 260 ms have passed.
    strip.update({ r("👍"), r("🎉") });
    // Leaving pills are drawn after the current ones, so the flame moves behind the new arrival
    // while it shrinks.
    EXPECT_EQ(drawn(), (QStringList { "👍 settled", "🎉", "🔥 going" }));
    clock.advance(259);
    EXPECT_EQ(drawn().size(), 3);
    // Together with the step before, this pins the limit: at 259 ms the leaving pill is still
    // drawn, at exactly 260 it is gone.
    clock.advance(1);
    EXPECT_EQ(drawn(), (QStringList { "👍 settled", "🎉" }));

    // All go at once: drawn for 260 ms, then nothing.
    strip.update({});
    EXPECT_EQ(drawn(), (QStringList { "👍 going", "🎉 going" }));
    clock.advance(260);
    EXPECT_TRUE(drawn().isEmpty());
    // The strip must not leave a timer running once there is nothing left to draw.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ReactionsStrip, TakenBackAndAddedAgainWithin260MsIsOnePill)
{
    strip.update({ r("👍", 2) });
    strip.update({});
    // Part of the way through the 260 ms, so the pill is still leaving when its emoji comes back.
    clock.advance(100);
    strip.update({ r("👍", 1) });
    // A current pill, not a leaving one too, and no longer settled: it pops in again.
    EXPECT_EQ(drawn(), QStringList { "👍" });
    // Goes past the moment when the first leaving would have ended. The old removal must not take
    // away the pill that has returned.
    clock.advance(400);
    EXPECT_EQ(drawn(), QStringList { "👍" });
    // The count comes from the latest update, not from the pill of 2 that was on its way out.
    EXPECT_EQ(strip.pillList().first().reaction.count, 1);
}

TEST(ReactionGuess, TheUsersOwnMovesAtOnce)
{
    const QList<MessageReaction> before { { QStringLiteral("👍"), 2, true, { { 1, QStringLiteral("Me"), false, QStringLiteral("👍") } } },
        { QStringLiteral("🔥"), 1, false, {} } };
    // Moving to another emoji: the old one loses the user, the new one gains them.
    const auto moved = withMyReaction(before, QStringLiteral("🔥"));
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0].count, 1);
    EXPECT_FALSE(moved[0].mine);
    EXPECT_EQ(moved[1].count, 2);
    EXPECT_TRUE(moved[1].mine);
    // Taken back: the last of an emoji disappears.
    const auto back = withMyReaction({ { QStringLiteral("👍"), 1, true, {} } }, QString());
    EXPECT_TRUE(back.isEmpty());
    // A new emoji is added at the end, the user's own.
    const auto added = withMyReaction({}, QStringLiteral("🎉"));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].count, 1);
    EXPECT_TRUE(added[0].mine);
}

TEST(PreparedMessagesBarRules, SplitForTheBarTable)
{
    // The bar takes the first six messages and the rest holds what remains: 7 splits into 6 and 1,
    // 20 into 6 and 14. At exactly 6 the rest is empty.
    for (const auto &[count, first, rest] :
        std::vector<std::tuple<int, int, int>> { { 0, 0, 0 }, { 6, 6, 0 }, { 7, 6, 1 }, { 20, 6, 14 } }) {
        QVariantList messages;
        // Each text is the message's own index, so a message can be recognised after the split.
        for (int i = 0; i < count; ++i)
            messages << QVariantMap { { QStringLiteral("text"), QString::number(i) }, { QStringLiteral("operator"), i % 2 == 0 } };
        const QVariantMap parts = PreparedMessagesRules::split(messages);
        EXPECT_EQ(parts.value(QStringLiteral("first")).toList().size(), first) << count;
        EXPECT_EQ(parts.value(QStringLiteral("rest")).toList().size(), rest) << count;
        // Looked at only when something is left over, because first() must not be called on an
        // empty list. Indexes 0 to 5 fill the bar, so "6" has to lead the rest; that shows nothing
        // was skipped, repeated or reordered at the cut.
        if (rest) {
            EXPECT_EQ(
                parts.value(QStringLiteral("rest")).toList().first().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("6"));
        }
    }
}

} // namespace
} // namespace zelmor
