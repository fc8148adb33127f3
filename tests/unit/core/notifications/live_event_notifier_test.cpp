/*
 * Checks how the live event notifier turns chat polls, roster updates and invitation moves into
 * toasts and sound cues, and which of them it keeps silent about. The fixture attaches fakes for
 * chat, feed and neighbours and then starts the notifier, in that order, since starting or polling
 * with nothing attached throws. Tests feed it through pollRound(), onRoster(), onInviteMoved() or
 * the recording feed, then read the toasts through texts() and the cues from the fake neighbours.
 */
#include "core/notifications/live_event_notifier.h"

#include "core/chat/chat_neighbours.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/live_state_feed.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/ptt_session_keys.h"

#include "channel_session_fakes.h"
#include "prefs_fixture.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

using testing::runUntilDone;

class ShownOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

class FakeChat final : public ChatNeighbours
{
public:
    QCoro::Task<QList<ChatMessage>> history(ChatScope scope, bool peek) override
    {
        // One history call without peek turns this false for good, so a single check at the end
        // covers the polls before it.
        peeked = peeked && peek;
        co_return histories.value(int(scope));
    }
    QCoro::Task<QList<PrivateConversation>> conversations() override { co_return privates; }
    QString messagePreview(const QString &body) override { return body; }
    bool takePress(const QString &) override { return false; }
    void openPrivateChat(qint64 peerId, const QString &) override { opened << QString::number(peerId); }
    void openScope(ChatScope scope) override { opened << chatScopeWord(scope); }

    QHash<int, QList<ChatMessage>> histories;
    QList<PrivateConversation> privates;
    QStringList opened;
    bool peeked = true;
};

class FakeNeighbours final : public NotifierNeighbours
{
public:
    void play(NotifierCue cue) override { cues << cue; }
    bool appOnScreen() const override { return true; }
    QString label(qint64, const QString &fallback) const override
    {
        return fallback.trimmed().isEmpty() ? QStringLiteral("Someone") : fallback.trimmed();
    }
    QList<NotifierCue> cues;
};

ChatMessage message(qint64 id, const QString &body, bool mine = false)
{
    ChatMessage m;
    m.id = id;
    m.senderId = 7;
    m.sender = QStringLiteral("Ana");
    m.body = body;
    m.mine = mine;
    return m;
}

RosterEntry person(const QString &socket, std::optional<qint64> account, const QString &name)
{
    return RosterEntry { socket, account, name };
}

// The names stay Ana and Ben whichever ids are passed, so two invitees differ by id alone and the
// expected texts all speak of Ben.
LiveStateChange inviteMoved(qint64 id, const QString &status, qint64 inviteeId = 12)
{
    LiveStateChange change;
    change.action = LiveStateAction::channelInviteMoved;
    change.event.data = { { "invitation_id", id }, { "status", status }, { "invitee_name", "Ben" }, { "inviter_name", "Ana" },
        { "invitee_id", inviteeId } };
    return change;
}

class LiveEventNotifierTest : public testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The marks are reached through a shared instance that outlives a single test, so they are
        // reset before the notifier starts; otherwise a chat marked as viewed in one test could
        // silence messages in the next.
        ChatViewingMarks::instance() = {};
        // No speech service: nothing is read aloud.
        notifier.attach(sharedPrefs, chat, feed, nullptr);
        notifier.start();
    }
    // Visible toasts come first, then the queued ones, so a test with more announcements than
    // there are visible places still gets them all. The order is that of the announcing as long as
    // no toast is displaced.
    QStringList texts() const
    {
        QStringList out;
        for (auto *t : toasts.visibleToasts())
            out << t->message();
        for (auto *t : toasts.queuedToasts())
            out << t->message();
        return out;
    }

    // The fixture owns prefs, so the deleter does nothing.
    std::shared_ptr<SharedPrefsStorageService> sharedPrefs { &prefs, [](SharedPrefsStorageService *) {} };
    std::shared_ptr<testing::RecordingLiveFeed> feed = std::make_shared<testing::RecordingLiveFeed>();
    std::shared_ptr<FakeChat> chat = std::make_shared<FakeChat>();
    std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>();
    AppNotifications toasts { std::make_unique<ShownOverlay>(), clock, nullptr };
    // Declared after the objects it is built on, so it is destroyed before them.
    LiveEventNotifier notifier { toasts, neighbours, clock };
};

TEST_F(LiveEventNotifierTest, ChatPollsAnnounceOnlyFreshMessagesAndOnlyTheLastOfARound)
{
    setString(PttSessionKeys::roomName, "Dispatch");
    setString(PttSessionKeys::activeChannelId, "ch-dispatch");
    chat->histories[int(ChatScope::team)] = { message(1, "old") };
    chat->histories[int(ChatScope::channel)] = { message(4, "old channel") };
    runUntilDone(notifier.pollRound());
    EXPECT_TRUE(texts().isEmpty()) << "the first sight announces nothing";

    // The first round left 1 and 4 as the last ids seen. Of the team's new messages, 3 is the
    // user's own and 2 is followed by 4, so 4 alone is announced, with its runs of white space
    // reduced to single spaces. The channel's 5 is new too, but that chat is marked as being
    // viewed below.
    chat->histories[int(ChatScope::team)] = { message(1, "old"), message(2, "a"), message(3, "b", true), message(4, "c   d\n e") };
    chat->histories[int(ChatScope::channel)] = { message(4, "old channel"), message(5, "new channel") };
    ChatViewingMarks::instance().viewingChannelChat = true;
    runUntilDone(notifier.pollRound());
    EXPECT_EQ(neighbours->cues, QList<NotifierCue> { NotifierCue::teamMessage });
    EXPECT_EQ(texts(), QStringList { "Ana sent a message in your team chat. c d e" });
    EXPECT_TRUE(chat->peeked) << "polls never mark anything read";
    toasts.visibleToasts()[0]->runAction();
    EXPECT_EQ(chat->opened, QStringList { "team" });

    // Private chats (first seen empty above): my own last message and read conversations are
    // skipped, yet their time is kept.
    PrivateConversation c;
    c.userId = 9;
    c.displayName = QStringLiteral("Cy");
    c.lastMessage = QStringLiteral("hi");
    c.lastMessageAt = clock.nowUtc();
    chat->privates = { c };
    runUntilDone(notifier.pollRound());
    // The clock stands still here, so the added 5 and 10 seconds make each last message newer than
    // the one before.
    c.lastMessageAt = clock.nowUtc().addSecs(5);
    c.lastMessageFromMe = true;
    chat->privates = { c };
    runUntilDone(notifier.pollRound());
    c.lastMessageAt = clock.nowUtc().addSecs(10);
    c.lastMessageFromMe = false;
    c.unread = 1;
    chat->privates = { c };
    runUntilDone(notifier.pollRound());
    EXPECT_EQ(texts().last(), QStringLiteral("Cy sent you a message. hi"));
    EXPECT_EQ(neighbours->cues.count(NotifierCue::privateMessage), 1);
}

TEST_F(LiveEventNotifierTest, RosterAndInvitationsAreSaidOncePerPersonAndStatus)
{
    // The first roster is the baseline, so Ana is not announced. Then Guest and Ben join, Guest
    // leaves, another Guest joins, and at last both Guest and Ben's old socket go while Ben
    // returns on s5. A guest has no account to be recognised by, so the second one is announced
    // although the first was just there.
    notifier.onRoster({ person("s1", 1, "Ana") });
    notifier.onRoster({ person("s1", 1, "Ana"), person("s2", std::nullopt, "Guest"), person("s3", 12, "Ben") });
    notifier.onRoster({ person("s1", 1, "Ana"), person("s3", 12, "Ben") });
    notifier.onRoster({ person("s1", 1, "Ana"), person("s3", 12, "Ben"), person("s4", std::nullopt, "Guest") });
    notifier.onRoster({ person("s1", 1, "Ana"), person("s5", 12, "Ben") });
    notifier.onInviteMoved(inviteMoved(3, "accepted"));
    notifier.onInviteMoved(inviteMoved(4, "pending", 13));
    notifier.onInviteMoved(inviteMoved(4, "pending", 13));
    EXPECT_FALSE(notifier.asked(13));
    notifier.onInviteMoved(inviteMoved(4, "declined", 13));
    notifier.onInviteMoved(inviteMoved(4, "declined", 13));
    notifier.onInviteMoved(inviteMoved(5, "cancelled"));
    // The answer is true for someone not yet announced, and asking also counts as the
    // announcement: the pending move for 14 that follows adds no text. For 13 the answer was false
    // because the pending move came first.
    EXPECT_TRUE(notifier.asked(14));
    notifier.onInviteMoved(inviteMoved(6, "pending", 14));
    // Ben comes back on another socket within 120 s: not said again, nor is his accepted invitation.
    EXPECT_EQ(texts(),
        (QStringList { "Guest joined the channel", "Ben joined the channel", "Guest left the channel", "Guest joined the channel",
            "Ben left the channel", "Guest left the channel", "Ana asked Ben to join", "Ben said no to the invitation" }));
    clock.advance(121'000);
    // Six comings and goings were cued above; this departure is the seventh. Invitations do not
    // use the presence cue.
    notifier.onRoster({ person("s1", 1, "Ana") });
    EXPECT_EQ(neighbours->cues.count(NotifierCue::channelPresence), 7) << "Ben's leaving is said again after 120 s";
}

// A channel switch brings a whole new roster with the user in it: neither the user's own join
// nor the old channel's people leaving is said; then others coming and going on the new one are.
TEST_F(LiveEventNotifierTest, OnlyOthersOnTheUsersOwnChannelAreAnnounced)
{
    notifier.onRoster({ person("me-1", 1, "Me"), person("b1", 21, "Bot one") }, "me-1", "ch-a");
    notifier.onRoster({ person("me-2", 1, "Me") }, "me-2", "ch-b");
    notifier.onRoster({ person("me-2", 1, "Me"), person("b2", 22, "Bot two") }, "me-2", "ch-b");
    notifier.onRoster({ person("me-2", 1, "Me") }, "me-2", "ch-b");
    // Left the channel: the roster without the user only sets the baseline.
    notifier.onRoster({ person("c3", 23, "Cy") }, "me-2", "ch-b");
    // The user is back on a new socket, which is not said, and Cy was already in the baseline, so
    // nothing is announced.
    notifier.onRoster({ person("me-3", 1, "Me"), person("c3", 23, "Cy") }, "me-3", "ch-b");
    EXPECT_EQ(texts(), (QStringList { "Bot two joined the channel", "Bot two left the channel" }));
}

// Without its services the notifier neither starts nor polls; speech alone may be missing.
// A chat page opened before the notifier started is still counted: only the pages change the count.
TEST_F(LiveEventNotifierTest, StartingLeavesTheOpenChatCountAlone)
{
    // The fixture's notifier has already started, so a fresh one is needed to see what start()
    // does to a count set beforehand.
    LiveEventNotifier later { toasts, neighbours, clock };
    later.attach(sharedPrefs, chat, feed, nullptr);
    ChatViewingMarks::instance().readAloudHolds = 1;
    later.start();
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 1);
}

TEST_F(LiveEventNotifierTest, WithNothingAttachedItNeitherStartsNorPolls)
{
    LiveEventNotifier bare { toasts, neighbours, clock };
    EXPECT_THROW(bare.start(), StateError);
    // pollRound() returns a coroutine task, so its error is observed by running the task to its
    // end.
    EXPECT_THROW(runUntilDone(bare.pollRound()), StateError);
    EXPECT_THROW(bare.attach(sharedPrefs, chat, nullptr, nullptr), ArgumentError);
    EXPECT_THROW(bare.attach(sharedPrefs, nullptr, feed, nullptr), ArgumentError);
    bare.attach(sharedPrefs, chat, feed, nullptr);
    // Attaching is enough for a single round; start() is not needed.
    EXPECT_NO_THROW(runUntilDone(bare.pollRound()));
}

// Moving invitations come from the attached feed; a feed attached after the start replaces it.
TEST_F(LiveEventNotifierTest, InvitationMovesComeFromTheFeedAttachedLast)
{
    feed->publish(inviteMoved(3, "declined"));
    auto next = std::make_shared<testing::RecordingLiveFeed>();
    notifier.attach(sharedPrefs, chat, next, nullptr);
    // The id and the invitee differ from those of the first move, so the silence here comes from
    // the replaced feed and not from the rule against saying a status twice.
    feed->publish(inviteMoved(4, "declined", 13));
    next->publish(inviteMoved(5, "expired", 14));
    EXPECT_EQ(texts(), (QStringList { "Ben said no to the invitation", "Ben did not answer — they can be asked again" }));
}

} // namespace
} // namespace zelmor
