/*
 * Drives MapBloc through a map service whose answers the test releases one by one, and through a
 * fake socket repository that records what is sent. A refresh stays suspended inside the service
 * until the test answers it, which makes overlapping ticks, failures and scope changes repeatable.
 * The clock is moved by hand to trigger the periodic refresh. Tests that use finish() must first
 * connect refreshFinished to the counter it checks.
 */
#include "application/presentation/manager/blocs/map/map_bloc.h"

#include "core/services/audio/audio_player_helper.h"

#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"

#include <coroutine>
#include <deque>

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::waitUntil;

namespace {

// Answers are handed out by the test, one per request, when it chooses.
class ScriptedMapService final : public CustomerMapService
{
public:
    using CustomerMapService::CustomerMapService;

    // One unanswered request. The result is a function rather than a value so that it can also
    // throw, and the exception then leaves through positions() as a real service failure would.
    struct Pending
    {
        std::function<MapPositions()> result;
        std::coroutine_handle<> handle;
    };
    struct Gate
    {
        std::shared_ptr<Pending> pending;
        // Never ready, so every request suspends and its handle is stored before the test can
        // answer it.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { pending->handle = handle; }
        void await_resume() const noexcept { }
    };

    QCoro::Task<MapPositions> positions() override
    {
        ++asked;
        auto pending = std::make_shared<Pending>();
        waiting.push_back(pending);
        Gate gate { pending };
        co_await gate;
        // Runs the test's function inside the coroutine, so whatever it throws reaches the
        // awaiting bloc and not the caller of answer().
        co_return pending->result();
    }
    // Ends the oldest request still waiting; the holder takes the answer before this returns.
    void answer(std::function<MapPositions()> result)
    {
        ASSERT_FALSE(waiting.empty());
        auto pending = waiting.front();
        // Removed before resuming, because the resumed code may ask again and append to the same
        // queue. The local pointer keeps the record alive meanwhile.
        waiting.pop_front();
        pending->result = std::move(result);
        pending->handle.resume();
    }

    int asked = 0;
    std::deque<std::shared_ptr<Pending>> waiting;
};

// Allows the branch list and optionally the channel list, but puts people only in the branch list,
// with user ids from 1: branchAnd(false, 2) gives ids 1 and 2.
MapPositions branchAnd(bool channel, int people)
{
    MapPositions positions;
    positions.branch = true;
    positions.channel = channel;
    for (int i = 0; i < people; ++i) {
        MapPoint point;
        point.userId = i + 1;
        positions.branchPoints << point;
    }
    return positions;
}

class MapBlocTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The fixture owns prefs, so this shared pointer gets a deleter that does nothing; a
        // normal one would delete a member object.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        positions = std::make_shared<ScriptedMapService>(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        bloc = std::make_unique<MapBloc>(repository, positions, clock);
        // Stores which alternative each emitted state holds, so the length of seen is the number
        // of emissions, repeats included.
        bloc->listen(bloc.get(), [this](const MapState &state) { seen << state.index(); });
    }
    void TearDown() override
    {
        // The bloc goes first, while the clock, the service and the attached store it may use
        // still exist.
        bloc.reset();
        AudioPlayerHelper::attachStore(nullptr);
    }
    // Answers the oldest request and expects exactly one refreshFinished before answer() returns.
    // That works without waiting because resuming the handle runs the rest of the refresh on this
    // call stack.
    void finish(std::function<MapPositions()> result)
    {
        const int before = finished;
        positions->answer(std::move(result));
        EXPECT_EQ(finished, before + 1);
    }

    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    std::shared_ptr<ScriptedMapService> positions;
    std::unique_ptr<MapBloc> bloc;
    QList<size_t> seen;
    int finished = 0;
};

TEST_F(MapBlocTest, ForwardsTheOwnPositionAndRepublishesSharedOnes)
{
    bloc->add(SendUserLocation { 52.1, 5.2 });
    // The bloc can be idle before it has taken up the event, so a first state is awaited as well.
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle() && !seen.isEmpty(); }));
    EXPECT_EQ(repository->calls.last(), QStringLiteral("location:52.1:5.2"));
    EXPECT_TRUE(std::holds_alternative<SendLoCationDone>(bloc->state()));

    ReceiveUsersLocations shared;
    shared.name = QStringLiteral("bot");
    Q_EMIT service->userLocation({ shared });
    // The identical list is sent twice to show that repeats are not dropped: one state for the
    // sent position plus two for these makes three.
    Q_EMIT service->userLocation({ shared });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    ASSERT_TRUE(std::holds_alternative<GetUserLocation>(bloc->state()));
    EXPECT_EQ(std::get<GetUserLocation>(bloc->state()).locations.first().name, QStringLiteral("bot"));
}

TEST_F(MapBlocTest, RefreshesEvery15SecondsOneAtATime)
{
    connect(bloc.get(), &MapBloc::refreshFinished, bloc.get(), [this] { ++finished; });
    bloc->startWatching(false);
    EXPECT_EQ(positions->asked, 1);
    // A slow answer: the ticks while it runs start nothing.
    clock.advance(MapBloc::refreshIntervalMs * 2);
    // Selecting the tab also asks for positions, but it too starts nothing while the first request
    // is unanswered.
    bloc->tabSelected(false);
    EXPECT_EQ(positions->asked, 1);
    finish([] { return branchAnd(false, 2); });
    EXPECT_EQ(bloc->positions().branchPoints.size(), 2);
    // With the slow answer delivered, the next tick is free to ask again, which brings the count
    // to two.
    clock.advance(MapBloc::refreshIntervalMs);
    EXPECT_EQ(positions->asked, 2);
    finish([] { return branchAnd(false, 3); });
    bloc->stopWatching();
    // Three intervals would have meant three more requests had the timer survived stopWatching().
    clock.advance(MapBloc::refreshIntervalMs * 3);
    EXPECT_EQ(positions->asked, 2);
}

TEST_F(MapBlocTest, AFailedRefreshKeepsPeopleAndScope)
{
    connect(bloc.get(), &MapBloc::refreshFinished, bloc.get(), [this] { ++finished; });
    bloc->startWatching(true);
    EXPECT_EQ(bloc->scope(), QStringLiteral("channel"));
    finish([] { return branchAnd(true, 2); });
    EXPECT_EQ(bloc->scope(), QStringLiteral("channel"));

    struct Case
    {
        const char *name;
        std::function<MapPositions()> failure;
        // The text expected in serverProblem(); nullopt means that the case checks just the people
        // and the scope.
        std::optional<QString> banner;
    };
    const QList<Case> cases {
        { "refused", []() -> MapPositions { throw MapPositionsUnusable(QStringLiteral("status 404")); }, std::nullopt },
        { "menu off", []() -> MapPositions { throw MapMenuClosed(); }, std::nullopt },
        { "busy", []() -> MapPositions { throw MapServerProblem(true); }, MapBloc::busyText },
        { "down", []() -> MapPositions { throw MapServerProblem(false); }, MapBloc::unreachableText },
    };
    for (const auto &c : cases) {
        // The cases run on one bloc without a success in between, so the two people from the first
        // answer must survive all four failures in a row.
        bloc->refreshPositions();
        finish(c.failure);
        EXPECT_EQ(bloc->positions().branchPoints.size(), 2) << c.name;
        EXPECT_EQ(bloc->scope(), QStringLiteral("channel")) << c.name;
        if (c.banner)
            EXPECT_EQ(bloc->serverProblem(), c.banner) << c.name;
    }
    // The next success clears the banner; a list no longer allowed moves the scope.
    bloc->refreshPositions();
    // The channel list is no longer allowed here, so the scope moves from channel to branch, in
    // the same answer that removes the banner left by the last case.
    finish([] { return branchAnd(false, 1); });
    EXPECT_FALSE(bloc->serverProblem().has_value());
    EXPECT_EQ(bloc->scope(), QStringLiteral("branch"));
}

TEST_F(MapBlocTest, TheScopeFallsBackToTheFirstAllowedList)
{
    connect(bloc.get(), &MapBloc::refreshFinished, bloc.get(), [this] { ++finished; });
    bloc->startWatching(true);
    // The channel scope was asked for, but this answer allows the team list alone, so the scope
    // has to move there.
    finish([] {
        MapPositions onlyTeam;
        onlyTeam.team = true;
        return onlyTeam;
    });
    EXPECT_EQ(bloc->scope(), QStringLiteral("team"));
    bloc->selectScope(QStringLiteral("channel"));
    EXPECT_EQ(positions->asked, 1) << "a chip fetches nothing";
    bloc->refreshPositions();
    // Default positions allow no list at all; the scope then ends on branch instead of keeping the
    // channel chosen just before.
    finish([] { return MapPositions {}; });
    EXPECT_EQ(bloc->scope(), QStringLiteral("branch")) << "no list allowed";
    bloc->tabSelected(true);
    EXPECT_EQ(bloc->scope(), QStringLiteral("channel"));
    // The start, the explicit refresh and the tab selection made one request each; selecting a
    // scope added none. The scope follows the tab before the third request is answered.
    EXPECT_EQ(positions->asked, 3);
}

} // namespace
