// Unread counts on virtual time, with a server whose answers the test hands out, and the pending
// chat targets.
#include "core/chat/chat_neighbours.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/policy/app_permissions.h"

#include "chat_store_fixture.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

using Counts = QMap<ChatScope, qint64>;

// Each request takes 500 ms of virtual time and answers what `answer` holds when it ends.
class TimedUnread final : public ChatUnreadStore
{
public:
    explicit TimedUnread(Clock &clock)
        : _clock(clock)
    { }
    Counts answer;
    int requests = 0;

protected:
    QCoro::Task<Counts> fetch(std::shared_ptr<SharedPrefsStorageService>) override
    {
        ++requests;
        co_await _clock.delay(500);
        // A copy: the member keeps its value for the next request.
        co_return decltype(answer)(answer);
    }

private:
    Clock &_clock;
};

class ChatUnreadStoreTest : public zelmor::testing::ChatStoreFixture
{
protected:
    // A refresh that ends after its 500 ms.
    void refreshed()
    {
        auto done = zelmor::testing::begin(store.refresh());
        clock.advance(500);
        ASSERT_TRUE(done.isDone());
    }

    TimedUnread store { clock };
};

} // namespace

TEST_F(ChatUnreadStoreTest, RefreshesShareOneRequest)
{
    store.answer = { { ChatScope::private_, 2 } };
    auto a = zelmor::testing::begin(store.refresh());
    auto b = zelmor::testing::begin(store.refresh());
    auto c = zelmor::testing::begin(store.refresh());
    clock.advance(500);
    EXPECT_TRUE(a.isDone() && b.isDone() && c.isDone());
    EXPECT_EQ(store.requests, 1);
    EXPECT_EQ(store.howMany(ChatScope::private_), 2);
    EXPECT_TRUE(store.hasAny());
    refreshed();
    EXPECT_EQ(store.requests, 2) << "the finished request is forgotten";
}

// The user read two while an answer from before that was on its way: it is dropped, the next one counts.
TEST_F(ChatUnreadStoreTest, AnAnswerOlderThanALoweringIsDropped)
{
    store.answer = { { ChatScope::private_, 5 }, { ChatScope::team, 1 } };
    refreshed();
    QSignalSpy changes(&store, &ChatUnreadStore::changed);
    auto early = zelmor::testing::begin(store.refresh());
    store.read(2);
    EXPECT_EQ(store.howMany(ChatScope::private_), 3) << "lowered at once";
    clock.advance(500);
    EXPECT_TRUE(early.isDone());
    EXPECT_EQ(store.howMany(ChatScope::private_), 3) << "the answer asked before the read still says 5";
    store.answer = { { ChatScope::private_, 4 }, { ChatScope::team, 1 } };
    refreshed();
    EXPECT_EQ(store.howMany(ChatScope::private_), 4) << "the next refresh applies the server's figure";
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ChatUnreadStoreTest, LoweringRules)
{
    store.answer = { { ChatScope::private_, 3 } };
    refreshed();
    QSignalSpy changes(&store, &ChatUnreadStore::changed);
    const quint64 generation = store.generation();
    store.read(9);
    EXPECT_EQ(store.howMany(ChatScope::private_), 0) << "never below zero";
    EXPECT_EQ(store.generation(), generation + 1);
    store.readAll(ChatScope::team);
    EXPECT_EQ(store.generation(), generation + 1) << "nothing to lower in an absent scope";
    clock.advance(500);
    EXPECT_EQ(store.requests, 2) << "but the server is still asked";

    store.answer = { { ChatScope::private_, 3 } };
    refreshed();
    const int before = changes.count();
    refreshed();
    EXPECT_EQ(changes.count(), before) << "an answer equal to the counts tells nobody";

    store.answer = {};
    refreshed();
    EXPECT_EQ(store.howMany(ChatScope::private_), 3) << "an empty answer (any failure) keeps the counts";
}

TEST_F(ChatUnreadStoreTest, WithoutTheChatTabEveryRefreshEmptiesTheCounts)
{
    store.answer = { { ChatScope::branch, 4 } };
    refreshed();
    setString(AppPermissions::prefsKey, QStringLiteral(R"({"chat_tab":false})"));
    const int requests = store.requests;
    runUntilDone(store.refresh());
    EXPECT_FALSE(store.hasAny());
    EXPECT_TRUE(store.counts().isEmpty());
    EXPECT_EQ(store.requests, requests) << "the server is not asked";
}

TEST_F(ChatUnreadStoreTest, ClearForgetsTheCountsAndAnAnswerStillOut)
{
    store.answer = { { ChatScope::branch, 4 } };
    refreshed();
    auto late = zelmor::testing::begin(store.refresh());
    store.clear();
    EXPECT_FALSE(store.hasAny());
    clock.advance(500);
    EXPECT_TRUE(late.isDone());
    EXPECT_FALSE(store.hasAny()) << "the outgoing account's answer does not come back";
}

// A pressed announcement sets the target; the tab takes it once.
TEST_F(ChatUnreadStoreTest, EachPendingTargetIsTakenOnce)
{
    auto &targets = ChatPendingTargets::instance();
    QSignalSpy peers(&targets, &ChatPendingTargets::chatPeerChanged);
    CustomerChatNeighbours neighbours(sl().get<SharedPrefsStorageService>());
    neighbours.openPrivateChat(42, QStringLiteral("Bo"));
    EXPECT_EQ(peers.count(), 1);
    EXPECT_EQ(targets.takeChatPeer(), (std::optional<ChatPeer>(ChatPeer { 42, QStringLiteral("Bo") })));
    EXPECT_EQ(targets.takeChatPeer(), std::nullopt);
    neighbours.openScope(ChatScope::team);
    EXPECT_EQ(targets.takeChatScope(), std::optional<ChatScope>(ChatScope::team));
    EXPECT_EQ(targets.chatScope(), std::nullopt);
    targets.setPeopleTab(PeopleTab::channel);
    EXPECT_EQ(targets.takePeopleTab(), std::optional<PeopleTab>(PeopleTab::channel));
    EXPECT_EQ(targets.takePeopleTab(), std::nullopt);
}
