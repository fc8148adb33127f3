// The conversation thread's own view over the thread port, in an offscreen window: the body as
// the thread's state says (reading off, placeholders, the list, the empty note), the read-only
// notes in the composer's place, runs with their sender pictures, replies and the message they
// quote, and showing a quoted message; pictures in every look at a phone's and a desktop's width.
#include "core/chat/customer_chat_service.h"
#include "core/media/person_picture_store.h"
#include "core/notifications/app_notifications.h"
#include "core/rank/known_ranks.h"

#include "../../host_window.h"
#include "chat_thread_test_host.h"
#include "recording_socket_holder.h"

#include <QQmlProperty>
#include <QSignalSpy>
#include <QWheelEvent>

#include <algorithm>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Shows sets of messages through a test host that plays the thread's port, then checks the result
// on two levels: the rows model by its roles, and the QML items by object name. Most tests open
// the window, give the host access, loading state or messages, wait a little for the list to lay
// itself out, and count or measure what is visible. The highlight on a quoted message runs on a
// virtual clock, so its end can be hit to the millisecond. Toasts and known ranks are process-wide
// and are cleared around the tests that use them.
QQuickItem *shownIn(QQuickWindow *window, const QString &name)
{
    return window ? zt::findShown(window->contentItem(), name) : nullptr;
}

// Counts the item itself and everything below it. Qt reports a child of a hidden item as not
// visible, so hidden branches add nothing without being skipped.
int shownCount(QQuickItem *root, const QString &name)
{
    int n = root->isVisible() && root->objectName() == name ? 1 : 0;
    for (QQuickItem *child : root->childItems())
        n += shownCount(child, name);
    return n;
}

// Glows a reader sees. A row the list is still making for its cache (made bit by bit between
// frames) reports itself visible before its bindings ran, with no size and no glow.
int glowsShown(QQuickItem *root)
{
    // An item without a strength property reads as 0 and is not counted, and neither is a glow
    // that has faded to 0.01 or less. The comparison gives 0 or 1, which starts the sum for the
    // items below.
    int n = root->isVisible() && root->objectName() == QStringLiteral("found-here") && root->height() > 0
        && root->property("strength").toDouble() > 0.01;
    for (QQuickItem *child : root->childItems())
        n += glowsShown(child);
    return n;
}

class ConversationThreadView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zt::runUntilDone(prefs->init());
        // Toasts are collected process-wide. With an overlay in place they count as presented, and
        // clearing them makes the exact list compared later hold only this test's own.
        AppNotifications::instance().setOverlay(std::make_unique<zt::PresentToastOverlay>());
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
    }

    // Sender 1 is the user, 2 is Omid and any other id is Lena. The minute is counted from the
    // virtual clock's present: -90 is an hour and a half ago, 0 is now.
    ChatMessage message(qint64 id, qint64 sender, int minute, const QString &body)
    {
        ChatMessage m;
        m.id = id;
        m.senderId = sender;
        m.mine = sender == 1;
        m.sender = sender == 1 ? QStringLiteral("Sara") : sender == 2 ? QStringLiteral("Omid Karimi") : QStringLiteral("Lena Ortiz");
        m.body = body;
        m.at = clock.now().toLocalTime().addSecs(qint64(minute) * 60);
        m.status = ChatStatus::sent;
        return m;
    }

    // A morning of a channel: runs of two people and the user, a reply, an edited and pinned
    // message, reactions, a forwarded line, a read one, one on its way and a deleted one.
    QList<ChatMessage> aMorning()
    {
        QList<ChatMessage> out;
        // This is 1470 minutes back, 23 hours before message 2, and is there to give the thread a
        // day line between two messages of the same sender.
        out << message(1, 2, -24 * 60 - 30, QStringLiteral("Gate B is closed for the night."));
        out << message(2, 2, -90, QStringLiteral("Good morning, everyone. Shift starts at seven."));
        out << message(3, 2, -89, QStringLiteral("Please check the radio batteries."));
        ChatMessage fwd = message(4, 3, -60, QStringLiteral("Truck 4 is at the north gate."));
        fwd.forwardedFrom = QStringLiteral("Dispatch");
        out << fwd;
        ChatMessage reply = message(5, 1, -58, QStringLiteral("On my way there now."));
        // The quote carries its own copy of the name and words, next to the id 2 of the message it
        // points to.
        reply.replyTo = QuotedMessage { 2, QStringLiteral("Omid Karimi"), QStringLiteral("Good morning, everyone. Shift starts at seven."),
            false, {} };
        reply.status = ChatStatus::read;
        out << reply;
        ChatMessage pinned = message(6, 1, -55, QStringLiteral("Radio check at 09:00, channel 2. See https://ops.example/plan"));
        pinned.pinned = true;
        pinned.edited = true;
        pinned.reactions = { MessageReaction { QStringLiteral("\U0001F44D"), 2, false, {} } };
        out << pinned;
        // The words are kept in the message although it is marked deleted, so a bubble drawn by
        // mistake would have something to show.
        ChatMessage gone = message(7, 3, -50, QStringLiteral("deleted words"));
        gone.deleted = true;
        out << gone;
        // Written in a right-to-left script, for the check of the row's direction. It also answers
        // message 7, the deleted one, so its quote is marked as gone.
        ChatMessage quoteGone = message(8, 3, -20, QStringLiteral("\u0633\u0644\u0627\u0645\u060C \u0631\u0633\u06CC\u062F\u0645."));
        quoteGone.replyTo = QuotedMessage { 7, QStringLiteral("Lena Ortiz"), QStringLiteral("This message was deleted"), true, {} };
        out << quoteGone;
        // A message on its way has no number from the server yet; here it goes by -1, and its row
        // is looked up by that id.
        ChatMessage pending = message(-1, 1, 0, QStringLiteral("Copy that."));
        pending.status = ChatStatus::pending;
        out << pending;
        return out;
    }

    QQuickWindow *open(int width = 420)
    {
        // Gives null when no window could be made, which callers must assert on. The wait lets the
        // QML finish its first layout before anything is looked up.
        QQuickWindow *window = host.openWindow(width, 760);
        if (window)
            QTest::qWait(200);
        return window;
    }

    void shoot(const QString &name)
    {
        // One window is resized instead of a new one being made, so both pictures show the same
        // state. It ends at phone width again, which the next case in a loop counts on.
        for (int width : { 420, 1100 }) {
            host.window()->resize(width, 760);
            QTest::qWait(100);
            looks.saveEach(host.window(), name + (width == 420 ? QStringLiteral("-phone") : QStringLiteral("-desktop")));
        }
        host.window()->resize(420, 760);
    }

    // Declared in the order they are needed: preferences take the directory and the clock, the
    // chat service takes the preferences and pictures, and the host takes the chat. They are
    // destroyed in reverse, so nothing outlives what it was given.
    QTemporaryDir dir;
    // The thread's own timers run on it; the process-wide toasts keep the real clock.
    VirtualClock clock;
    std::shared_ptr<SharedPrefsStorageService> prefs = std::make_shared<SharedPrefsStorageService>(
        std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")), clock);
    PersonPictureStore pictures { clock };
    CustomerChatService chat { prefs, pictures };
    zt::ChatThreadTestHost host { prefs, chat, clock };
    zt::Looks looks;
};

TEST_F(ConversationThreadView, TheBodyFollowsTheThreadsState)
{
    ASSERT_TRUE(open());
    struct Case
    {
        const char *name;
        bool canRead, canWrite, quietened, loading, messages;
        const char *body; // the shown item standing for the body
        const char *note; // the words of the foot's read-only note; "" when the composer stands there
        const char *shot;
    };
    // The first two cases hand over messages and still expect the reading-off body, so access wins
    // over content. Writing is judged separately: it alone decides between the composer and the
    // note, and being quietened only changes the note's words.
    const Case cases[] = {
        { "reading off, writing on", false, true, false, false, true, "thread-reading-off", "", "thread-reading-off-writing" },
        { "reading and writing off", false, false, false, false, true, "thread-reading-off", "You can read this chat but not send.",
            "thread-reading-off" },
        { "loading", true, true, false, true, false, "thread-loading", "", "thread-loading" },
        { "nothing said yet", true, true, false, false, false, "thread-empty", "", "thread-empty" },
        { "read only", true, false, false, false, true, "chat-thread", "You can read this chat but not send.", "thread-read-only" },
        { "quietened", true, false, true, false, true, "chat-thread",
            "Your operator has stopped you writing in this group. You can still read everything said in it.", "thread-quietened" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets access, loading and messages afresh, so nothing of the case before it
        // shows through.
        host.setAccess(c.canRead, c.canWrite, c.quietened);
        host.setLoading(c.loading);
        host.show(c.messages ? aMorning() : QList<ChatMessage> {});
        QTest::qWait(50);
        // Checks all four bodies and not just the expected one: exactly the named body may be
        // visible, and the other three must be absent.
        for (const char *body : { "thread-reading-off", "thread-loading", "thread-empty", "chat-thread" })
            EXPECT_EQ(shownIn(host.window(), QString::fromLatin1(body)) != nullptr, QByteArray(body) == c.body) << body;
        QQuickItem *note = shownIn(host.window(), QStringLiteral("read-only-note"));
        // A note that is not shown reads as an empty string, which matches the empty text the
        // table gives where the composer stands.
        EXPECT_EQ(note ? QQmlProperty::read(note, QStringLiteral("text")).toString() : QString(), QString::fromUtf8(c.note));
        EXPECT_EQ(shownIn(host.window(), QStringLiteral("chat-composer")) != nullptr, c.canWrite);
        if (QByteArray(c.body) == "thread-reading-off") {
            QQuickItem *off = shownIn(host.window(), QStringLiteral("thread-reading-off"));
            EXPECT_EQ(QQmlProperty::read(off, QStringLiteral("message")).toString(),
                c.canWrite ? QStringLiteral("You can send messages here, but reading is turned off for your account.")
                           : QStringLiteral("Reading this chat is turned off for your account."));
        }
        shoot(QString::fromLatin1(c.shot));
    }
    host.setLoading(false);
    host.setAccess(true, true, false);
}

TEST_F(ConversationThreadView, RunsRepliesPinsAndReactions)
{
    ASSERT_TRUE(open());
    host.show(aMorning(), 5);
    QTest::qWait(200);
    QQuickItem *root = host.window()->contentItem();
    // The deleted message is not drawn: eight rows for nine messages.
    EXPECT_EQ(host.rows()->rowCount(), 8);
    EXPECT_FALSE(zt::findShown(root, QStringLiteral("bubble-7")));
    // Others' runs show the sender's picture only on their last bubble: Omid's run of 2 and 3
    // (a day line opens 2's run), Lena's 4 and Lena's 8.
    EXPECT_EQ(shownCount(root, QStringLiteral("sender-picture")), 4);
    EXPECT_EQ(shownCount(root, QStringLiteral("new-messages")), 1);
    // Messages 5 and 8 are replies. The quote in 8 is drawn even though the message it points to
    // has no bubble.
    EXPECT_EQ(shownCount(root, QStringLiteral("chat-quoted-block")), 2);
    EXPECT_EQ(shownCount(root, QStringLiteral("forwarded-line")), 1);
    EXPECT_EQ(host.pins().size(), 1);
    // The pinned, edited, own message keeps 10 + 14 + 36 + 30 + 18 free at the end of its words.
    const int pinnedRow = host.rowOf(6);
    // Roles are asked of the model directly, so these checks hold even for a row the list has not
    // made an item for.
    EXPECT_EQ(host.rows()->data(host.rows()->index(pinnedRow), ChatThreadRows::TimeRoomRole).toInt(), 108);
    EXPECT_TRUE(host.rows()->data(host.rows()->index(host.rowOf(8)), ChatThreadRows::RightToLeftRole).toBool());
    EXPECT_EQ(host.rows()->data(host.rows()->index(host.rowOf(-1)), ChatThreadRows::StatusRole).toString(), QStringLiteral("pending"));
    shoot(QStringLiteral("thread-morning"));
}

TEST_F(ConversationThreadView, ShowingAQuotedMessageScrollsToItAndLightsItForASecond)
{
    ASSERT_TRUE(open());
    QList<ChatMessage> many;
    for (int i = 1; i <= 80; ++i)
        many << message(i, 2 + i % 2, -200 + i, QStringLiteral("Line %1 of a long morning").arg(i));
    ChatMessage reply = message(81, 1, -100, QStringLiteral("About that first line"));
    reply.replyTo = QuotedMessage { 1, QStringLiteral("Lena Ortiz"), QStringLiteral("Line 1 of a long morning"), false, {} };
    many << reply;
    host.show(many);
    QTest::qWait(200);
    auto *thread = qobject_cast<QQuickItem *>(shownIn(host.window(), QStringLiteral("chat-thread")));
    ASSERT_TRUE(thread);
    EXPECT_TRUE(QQmlProperty::read(thread, QStringLiteral("atYEnd")).toBool()) << "a new conversation opens at its newest end";
    EXPECT_TRUE(host.isNearBottom());

    host.showQuoted(1);
    EXPECT_EQ(host.flashing(), 1);
    // Real time for the list to scroll. The virtual clock stands still meanwhile, so the highlight
    // cannot run out however long this takes.
    QTest::qWait(400);
    QQuickItem *first = zt::findShown(thread, QStringLiteral("bubble-1"));
    ASSERT_TRUE(first) << "the quoted row is drawn";
    // The bubble's top corner in the thread's own coordinates: from 0 up to the height means its
    // top is inside the visible part, not merely made somewhere beyond it.
    const QPointF at = first->mapToItem(thread, QPointF(0, 0));
    EXPECT_GE(at.y(), 0);
    EXPECT_LT(at.y(), thread->height());
    EXPECT_FALSE(host.isNearBottom()) << "the list reported where it went";
    EXPECT_EQ(glowsShown(host.window()->contentItem()), 1);
    // Both sides of the limit: after 999 ms the message is still lit, and one more millisecond,
    // 1000 in all, puts it out.
    clock.advance(999);
    EXPECT_EQ(host.flashing(), 1);
    clock.advance(1);
    EXPECT_EQ(host.flashing(), 0);

    // Not among the visible messages: the toast, and the list stays.
    const qreal y = QQmlProperty::read(thread, QStringLiteral("contentY")).toReal();
    host.showQuoted(7777);
    // An id of 0 stands for no message. The list of toasts below holds one text after two calls,
    // so this one adds nothing to it.
    host.showQuoted(0);
    EXPECT_EQ(zt::toastTexts(AppNotifications::instance()),
        QStringList { QStringLiteral("That message is further back than this conversation is holding.") })
        << zt::toastTexts(AppNotifications::instance()).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(QQmlProperty::read(thread, QStringLiteral("contentY")).toReal(), y);
    EXPECT_EQ(host.flashing(), 0);

    // Back to the bottom on the thread's word, only from a position away from it.
    QSignalSpy jumps(&host, &ChatThreadPort::jumpToBottomWanted);
    host.jumpToBottom();
    QTest::qWait(100);
    EXPECT_EQ(jumps.size(), 1);
    EXPECT_TRUE(host.isNearBottom());
    host.jumpToBottom();
    EXPECT_EQ(jumps.size(), 1) << "already there";

    // The reader's wheel takes the list off its foot, and it stays where they left it.
    const QPointF middle(thread->width() / 2, thread->height() / 2);
    for (int notch = 0; notch < 3; ++notch) {
        // An angle of 120 is one notch of a common wheel in Qt's units, and a positive one moves
        // towards the older messages. Without a pixel distance, the list has only the angle to go
        // by.
        QWheelEvent wheel(
            middle, thread->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(host.window(), &wheel);
        QTest::qWait(30);
    }
    // Long enough after the last notch for a late return to the foot to show itself; checking at
    // once could miss it.
    QTest::qWait(600);
    EXPECT_FALSE(host.isNearBottom());
    EXPECT_FALSE(QQmlProperty::read(thread, QStringLiteral("atYEnd")).toBool()) << "not pulled back to the foot";
}

// The rows of the thread made as items, by their place in the list.
QList<int> rowsMade(QQuickItem *thread)
{
    QList<int> out;
    // The list's content holds other items besides its rows, so only those with a messageIds
    // property are taken. Their order as children is not their order in the list, hence the sort
    // by index.
    auto *content = QQmlProperty::read(thread, QStringLiteral("contentItem")).value<QQuickItem *>();
    for (QQuickItem *child : content->childItems())
        if (child->isVisible() && child->property("messageIds").isValid())
            out << child->property("index").toInt();
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(ConversationThreadView, ALongConversationOpensAtItsFootMakingOnlyTheRowsThere)
{
    ASSERT_TRUE(open());
    // Looked up by findChild and not by shownIn, because with no messages the empty note is
    // showing and the list itself is hidden. It has to be in hand before the messages are given.
    auto *thread = host.window()->findChild<QQuickItem *>(QStringLiteral("chat-thread"));
    ASSERT_TRUE(thread);
    QList<ChatMessage> many;
    for (int i = 1; i <= 400; ++i)
        many << message(i, 2 + i % 2, -500 + i, QStringLiteral("Line %1 of a long night").arg(i));
    host.show(many);
    // Before the event loop turns: the rows at the oldest end were never made.
    const QList<int> atHandOver = rowsMade(thread);
    ASSERT_FALSE(atHandOver.isEmpty());
    EXPECT_GE(atHandOver.first(), 380) << atHandOver.first();
    QTest::qWait(300);
    EXPECT_TRUE(QQmlProperty::read(thread, QStringLiteral("atYEnd")).toBool());
    EXPECT_TRUE(zt::findShown(thread, QStringLiteral("bubble-400")));
    const QList<int> settled = rowsMade(thread);
    // Fewer than 40 items for 400 messages: the list makes rows for what is near the view. The
    // model still holds all of them, with message 1 at place 0.
    EXPECT_LT(settled.size(), 40);
    EXPECT_EQ(settled.last(), 399);
    EXPECT_EQ(host.rows()->rowCount(), 400);
    EXPECT_EQ(host.rows()->data(host.rows()->index(0), ChatThreadRows::MessageIdRole).toLongLong(), 1);
}

TEST_F(ConversationThreadView, NearTheBottomIsFortyPixels)
{
    const struct
    {
        // No value means the list has not reported a position yet, which counts as being at the
        // bottom.
        std::optional<double> offset;
        bool near;
    } rows[] = { { std::nullopt, true }, { 0, true }, { 40, true }, { 40.5, false }, { 41, false }, { -5, true } };
    // A new host for each row, so the case without a report is not answered by an offset from an
    // earlier one. The limit itself is included: 40 is near and 40.5 is not. A list pulled past
    // its end, at -5, is near too.
    for (const auto &row : rows) {
        zt::ChatThreadTestHost fresh { prefs, chat, clock };
        if (row.offset)
            fresh.listMoved(*row.offset);
        EXPECT_EQ(fresh.isNearBottom(), row.near) << (row.offset ? *row.offset : -1);
    }
}

TEST_F(ConversationThreadView, APersonsRingFollowsTheKnownRanks)
{
    // Ranks are shared by the whole process, so one left by another test would draw the ring
    // before this one has remembered anything.
    KnownRanks::instance().clear();
    zt::Host shown
        = zt::hostWindow(QStringLiteral("PrivateAvatar { objectName: \"avatar\"; name: \" ada   lovelace \"; userId: 77; radius: 26 }"));
    ASSERT_TRUE(shown.window);
    QQuickItem *root = shown.window->contentItem();
    EXPECT_FALSE(zt::findShown(root, QStringLiteral("avatar-rank-ring")));
    QQuickItem *initials = zt::findShown(root, QStringLiteral("avatar-initials"));
    ASSERT_TRUE(initials);
    // The given name has stray spaces and small letters; the initials take the first letter of
    // each word and raise it, so " ada   lovelace " becomes AL.
    EXPECT_EQ(QQmlProperty::read(initials->childItems().first(), QStringLiteral("text")).toString(), QStringLiteral("AL"));
    // The id is the avatar's userId. The avatar is already on screen, so the ring has to come from
    // the change being announced and not from a new look-up on opening.
    KnownRanks::instance().remember(77, 9, 0);
    QTest::qWait(30);
    EXPECT_TRUE(zt::findShown(root, QStringLiteral("avatar-rank-ring")));
    KnownRanks::instance().clear();
    QTest::qWait(30);
    EXPECT_FALSE(zt::findShown(root, QStringLiteral("avatar-rank-ring"))) << "the ring goes without reopening";
}

// The shared pieces of the chat screens side by side: group and conversation rows, the locked
// note, the search results bar and the empty private list.
TEST_F(ConversationThreadView, TheSharedPiecesInEveryLook)
{
    // Remembered before the window is made, for the conversation with userId 12 below. The one
    // with 13 has no rank remembered here, so the pictures show both kinds of row.
    KnownRanks::instance().remember(12, 8, 0);
    zt::Host shown = zt::hostWindow(QStringLiteral(R"(
Column {
    width: parent.width
    GroupChatTile { width: parent.width; waiting: 3; chat: ({ scope: "channel", title: "Dispatch", subtitle: "12 on the channel", live: true }) }
    GroupChatTile { width: parent.width; waiting: 120; selected: true; chat: ({ scope: "team", title: "North team", subtitle: "Team chat", colourWord: "mauve" }) }
    GroupChatTile { objectName: "named-group"; width: parent.width; chat: ({ scope: "group", title: "Night shift", subtitle: "6 members", colourWord: "red" }) }
    ThinDivider { width: parent.width }
    ConversationTile { width: parent.width; conversation: ({ userId: 12, displayName: "Omid Karimi", lastMessage: "", lastMessageHasImage: true,
        lastMessageFromMe: true, lastMessageRead: true, unread: 0, online: true, pinned: true }) }
    ConversationTile { width: parent.width; conversation: ({ userId: 13, displayName: "Lena Ortiz", lastMessage: "See you at the gate", unread: 7 }) }
    SearchResultsBar { objectName: "results"; width: parent.width; total: 3; position: 1; onOlder: () => {} }
    SearchResultsBar { width: parent.width; total: 0 }
    ChatLocked { width: parent.width; height: 140; text: "Chat is turned off for your account." }
    Row { spacing: 8; StatChip { label: "Read 3/5" } StatChip { icon: "check"; label: "Received 5/5"; colour: AppTheme.onSurfaceVariant } }
}
)"),
        420, 900);
    ASSERT_TRUE(shown.window);
    QQuickItem *root = shown.window->contentItem();
    // The bar was given position 1 and total 3. It has an action for older results only, so its
    // button for newer ones must be off.
    EXPECT_EQ(QQmlProperty::read(zt::findShown(root, QStringLiteral("search-results-words")), QStringLiteral("text")).toString(),
        QStringLiteral("1 of 3 found"));
    EXPECT_FALSE(zt::findShown(root, QStringLiteral("search-newer"))->isEnabled()) << "no newer action given";
    // The colour is read from the tile's look map and not from pixels. The number has its alpha
    // first, so FF at the front means fully opaque.
    EXPECT_EQ(QQmlProperty::read(zt::findShown(root, QStringLiteral("named-group")), QStringLiteral("look"))
                  .toMap()
                  .value("colour")
                  .value<QColor>(),
        QColor::fromRgba(0xFF6E7BFF));
    for (int width : { 420, 1100 }) {
        shown.window->resize(width, 900);
        QTest::qWait(50);
        looks.saveEach(shown.window, width == 420 ? QStringLiteral("chat-pieces-phone") : QStringLiteral("chat-pieces-desktop"));
    }
    // Takes the rank of user 12 back out, so that avatars in later tests start without a ring.
    KnownRanks::instance().clear();
}

} // namespace
