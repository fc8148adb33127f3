// The names the directory learned, and the watch that refetches it on virtual time.

#include "core/directory/directory_watch.h"
#include "core/live_state/live_state_feed.h"
#include "core/members/directory_member.h"
#include "core/members/directory_names.h"

#include "prefs_fixture.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

DirectoryMember person(qint64 id, const QString &name, const QString &handle = {})
{
    DirectoryMember member;
    member.id = id;
    member.name = name;
    member.handle = handle;
    return member;
}

TEST(DirectoryNamesTest, LabelsPreferTheDirectoryThenTheTrimmedFallback)
{
    DirectoryNames names;
    // The list is applied in order, so id 5 ends as its later name, Second. Names are trimmed
    // before they are kept, and the entry with id 0 is not kept at all.
    names.rememberAll({ person(4, QStringLiteral(" Ana Lind "), QStringLiteral(" ana ")), person(0, QStringLiteral("Nobody")),
        person(5, QStringLiteral("First")), person(5, QStringLiteral("Second")), person(4, QStringLiteral("   "), QString()) });
    struct Case
    {
        std::optional<qint64> id;
        std::optional<QString> fallback;
        QString label;
    };
    // A remembered name wins, then the trimmed fallback, then "Someone". Id 4 ignores its
    // fallback, id 9 is unknown and its fallback is blank, and −4 is not mistaken for 4.
    const Case cases[] = {
        { 0, QStringLiteral("  Sara  "), QStringLiteral("Sara") },
        { std::nullopt, std::nullopt, QStringLiteral("Someone") },
        { 9, QStringLiteral("   "), QStringLiteral("Someone") },
        { 4, QStringLiteral("Socket name"), QStringLiteral("Ana Lind") },
        { 5, std::nullopt, QStringLiteral("Second") },
        { -4, QStringLiteral("Neg"), QStringLiteral("Neg") },
    };
    // −99 only labels a failure of the case without an id.
    for (const Case &c : cases)
        EXPECT_EQ(names.label(c.id, c.fallback), c.label) << c.id.value_or(-99);
    EXPECT_EQ(names.nameOf(4), QStringLiteral("Ana Lind")) << "a blank name leaves the earlier one";
    EXPECT_EQ(names.nameOf(0), std::nullopt);
    EXPECT_EQ(names.nameOf(std::nullopt), std::nullopt);
}

TEST(DirectoryNamesTest, HandlesOfTheProcessWideNamesAndTheirClear)
{
    // The instance is shared by the whole process, so it is cleared first, to be free of names
    // from other tests, and again at the end of the checks on it.
    auto &names = DirectoryNames::instance();
    names.clear();
    names.rememberAll({ person(12, QStringLiteral("Bo"), QStringLiteral(" bo12 ")) });
    EXPECT_EQ(DirectoryNames::handleOf(12), QStringLiteral("bo12"));
    // Neither 0 nor a negative id finds a handle, even while 12 is known: the sign is not dropped
    // for the lookup.
    EXPECT_EQ(DirectoryNames::handleOf(0), std::nullopt);
    EXPECT_EQ(DirectoryNames::handleOf(-12), std::nullopt);
    names.clear();
    EXPECT_EQ(DirectoryNames::handleOf(12), std::nullopt) << "another account's ids name other people";
    EXPECT_EQ(names.label(12, QStringLiteral("Socket Bo")), QStringLiteral("Socket Bo"));
}

// Counts fetches; each takes `fetchMs` of virtual time.
class CountingNeighbours final : public DirectoryWatch::Neighbours
{
public:
    explicit CountingNeighbours(Clock &clock)
        : clock(clock)
    { }
    // The start time is noted before the delay, so fetchedAt holds when each fetch began, in
    // milliseconds. The task then stays unfinished until the virtual clock has moved on by
    // fetchMs, which is how a test keeps the watch busy.
    QCoro::Task<> fetchDirectory(std::shared_ptr<SharedPrefsStorageService>) override
    {
        fetchedAt.append(clock.monotonicUs() / 1000);
        co_await clock.delay(fetchMs);
    }
    void groupChatsEnsureFresh() override { ++groupRefreshes; }

    // Held by reference, so the clock must outlive this object; the fixture declares it first for
    // that reason among others.
    Clock &clock;
    qint64 fetchMs = 0;
    QList<qint64> fetchedAt;
    int groupRefreshes = 0;
};

// A feed that takes no real events: say() emits the change signal directly, so a test decides the
// action and the moment.
class LiveFeed final : public LiveStateFeed
{
public:
    bool handle(const QString &, const QJsonValue &) override { return false; }
    void refillNeeded(const QString &) override { }
    void say(LiveStateAction action)
    {
        LiveStateChange change;
        change.action = action;
        Q_EMIT changes(change);
    }
};

// Members are built from top to bottom and destroyed in reverse. The clock comes first because the
// scope, the neighbours and the watch all hold on to it, and the neighbours come before the watch
// that receives them.
class DirectoryWatchTest : public ::testing::Test
{
protected:
    qint64 now() const { return clock.monotonicUs() / 1000; }

    VirtualClock clock;
    ScopedClock scoped { clock };
    std::shared_ptr<CountingNeighbours> neighbours = std::make_shared<CountingNeighbours>(clock);
    DirectoryWatch watch { neighbours, clock };
    LiveFeed live;
    TestPrefs prefs;
    std::shared_ptr<SharedPrefsStorageService> store = prefs.service;
};

TEST_F(DirectoryWatchTest, ABurstOfLiveEventsGivesOneFetchAfterTheLast)
{
    // Each member or account event starts the 400 ms wait afresh. With events at 0, 100 and 200 ms
    // the fetch is due at 600, not at 400 or 500.
    watch.start(store, &live);
    const qint64 start = now();
    live.say(LiveStateAction::membersUpdated);
    clock.advance(100);
    live.say(LiveStateAction::accountUpdated);
    clock.advance(100);
    live.say(LiveStateAction::membersUpdated);
    live.say(LiveStateAction::messageArrived);
    // Brings the time to 599 ms after the start, the last moment at which nothing may have been
    // fetched.
    clock.advance(399);
    EXPECT_TRUE(neighbours->fetchedAt.isEmpty());
    clock.advance(1);
    EXPECT_EQ(neighbours->fetchedAt, (QList<qint64> { start + 600 })) << "400 ms after the third";
    live.say(LiveStateAction::channelUpdated);
    clock.advance(1000);
    EXPECT_EQ(neighbours->fetchedAt.size(), 1) << "other live events are ignored";
}

TEST_F(DirectoryWatchTest, ATriggerWhileBusyIsDroppedAndResumeAsksTheGroupChats)
{
    watch.lifecycleChanged(true);
    clock.advance(1000);
    EXPECT_EQ(neighbours->groupRefreshes, 0) << "before start a resume does nothing";
    EXPECT_TRUE(neighbours->fetchedAt.isEmpty());

    watch.start(store, &live);
    // A second start without a feed must not undo the first: the events sent below still lead to
    // fetches.
    watch.start(store, nullptr);
    // The fetch begins once the 400 ms wait is over and lasts 1000 ms, so the resume's own refresh
    // falls due while it is still running.
    neighbours->fetchMs = 1000;
    live.say(LiveStateAction::membersUpdated);
    clock.advance(400);
    ASSERT_EQ(neighbours->fetchedAt.size(), 1);
    EXPECT_TRUE(watch.busy());
    watch.lifecycleChanged(true);
    // Only the change to true counts as a resume, so the group chats are asked once for the two
    // calls.
    watch.lifecycleChanged(false);
    clock.advance(400);
    EXPECT_EQ(neighbours->groupRefreshes, 1);
    EXPECT_EQ(neighbours->fetchedAt.size(), 1) << "the resume's refresh found one running and was dropped";
    // 400 + 600 ms reach the end of the running fetch. The dropped trigger was not queued, so the
    // count stays at 1 until another event arrives and its own 400 ms have passed.
    clock.advance(600);
    EXPECT_FALSE(watch.busy());
    live.say(LiveStateAction::accountUpdated);
    clock.advance(400);
    EXPECT_EQ(neighbours->fetchedAt.size(), 2) << "the next trigger tries again";
}

} // namespace
