/*
 * Checks how the channel and network blocs turn events into states, with scripted fakes standing
 * in for the repository, the probe and the connectivity service. The channel tests queue results,
 * add an event or publish a live change, wait until the bloc is idle, then compare the recorded
 * states and the number of loads. The network test and the use case test move a VirtualClock by
 * hand, so waits of seconds end at an exact millisecond. The fixture shares its repository with
 * the use case, so results must be queued before the event that consumes them.
 */
#include "application/domain/repositories/channel_list_repository.h"
#include "application/domain/use_cases/channel/channel_use_cases.h"
#include "application/presentation/manager/blocs/channel_bloc/channel_bloc.h"
#include "application/presentation/manager/blocs/channel_list/channel_list_bloc.h"
#include "application/presentation/manager/blocs/network_info/network_info_bloc.h"

#include "core/network/network_info.h"

#include "channel_session_fakes.h"
#include "coro_test.h"

#include <gtest/gtest.h>

#include <deque>

using namespace zelmor;
using zelmor::testing::begin;
using zelmor::testing::waitUntil;

namespace {

// Answers each load with the next scripted result.
class ScriptedChannels final : public ChannelListRepository
{
public:
    // Needs one entry per expected load: front() on an empty deque is undefined behaviour, so an
    // unplanned extra load does not fail cleanly.
    std::deque<Result<QList<ChannelEntity>>> results;
    int calls = 0;
    QCoro::Task<Result<QList<ChannelEntity>>> getAllChannels() override
    {
        ++calls;
        auto next = results.front();
        results.pop_front();
        co_return next;
    }
};

// Holds each load for a second of the test's clock, then reads its own list.
class SlowChannels final : public ChannelListRepository
{
public:
    explicit SlowChannels(VirtualClock &clock)
        : _clock(clock)
    { }
    QList<ChannelEntity> channels;
    QCoro::Task<Result<QList<ChannelEntity>>> getAllChannels() override
    {
        // The list is read after this wait, so the repository must still exist when the clock
        // reaches the second. The lifetime test at the end depends on that.
        co_await _clock.delay(1000);
        co_return Result<QList<ChannelEntity>>::right(channels);
    }

private:
    VirtualClock &_clock;
};

// The other fields keep their defaults, so two entities made with the same name can be compared as
// equal in the expectations.
ChannelEntity named(const QString &name)
{
    ChannelEntity c;
    c.name = name;
    return c;
}

Result<QList<ChannelEntity>> list(QList<ChannelEntity> channels)
{
    return Result<QList<ChannelEntity>>::right(std::move(channels));
}

Result<QList<ChannelEntity>> failed(const QString &message)
{
    // Starts as a NetworkFailure on purpose: the database kind seen by the list test can then come
    // only from the use case's conversion.
    return Result<QList<ChannelEntity>>::left(NetworkFailure(message));
}

struct ChannelBlocs : ::testing::Test
{
    std::shared_ptr<ScriptedChannels> repository = std::make_shared<ScriptedChannels>();
    std::shared_ptr<GetAllChannelsUseCase> useCase = std::make_shared<GetAllChannelsUseCase>(repository);
};

} // namespace

TEST_F(ChannelBlocs, AFailedListLoadKeepsTheListAndTheNextSuccessClearsTheFailure)
{
    // Three loads give two states each: loading and Ops (0, 1), loading and failure (2, 3),
    // loading and empty list (4, 5). Hence the six states expected below.
    repository->results = { list({ named("Ops") }), failed("Offline."), list({}) };
    ChannelListBloc bloc(useCase);
    QList<ChannelListState> seen;
    bloc.listen(&bloc, [&](const ChannelListState &s) { seen << s; });
    for (int i = 0; i < 3; ++i) {
        bloc.add(LoadChannelList {});
        // Each load must end before the next is added, otherwise the states of two loads could mix
        // and the indexes below would mean nothing.
        ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    }
    ASSERT_EQ(seen.size(), 6);
    EXPECT_TRUE(seen[0].loading);
    EXPECT_EQ(seen[1].channels, QList<ChannelEntity>({ named("Ops") }));
    EXPECT_TRUE(seen[2].loading && seen[2].channels.size() == 1 && !seen[2].failure) << "loading clears the failure, keeps the list";
    EXPECT_EQ(seen[3].channels.size(), 1);
    ASSERT_TRUE(seen[3].failure);
    EXPECT_EQ(seen[3].failure->message(), QStringLiteral("Offline."));
    EXPECT_TRUE(seen[3].failure->is(Failure::Kind::database)) << "the use case hands failures on as database failures";
    EXPECT_TRUE(seen[5].channels.isEmpty());
    EXPECT_FALSE(seen[5].failure);
}

// Four loads leave four states: loading and loaded from the explicit request, nothing from the
// first quiet failure, empty from the third load, and error from the last. The same failure is
// hidden while a list is on show but reported when there is none.
TEST_F(ChannelBlocs, LiveChangesReloadQuietlyAndAQuietFailureLeavesALoadedListOnShow)
{
    auto feed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    repository->results = { list({ named("Ops") }), failed("Offline."), list({}), failed("Offline.") };
    ChannelBloc bloc(useCase, feed);
    QList<ChannelState> seen;
    bloc.listen(&bloc, [&](const ChannelState &s) { seen << s; });

    bloc.add(LoadChannelsRequested {});
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    for (LiveStateAction ignored : { LiveStateAction::membersUpdated, LiveStateAction::messageArrived, LiveStateAction::alertRaised })
        feed->publish(LiveStateChange { ignored, {}, std::nullopt });
    EXPECT_EQ(repository->calls, 1) << "these changes do not touch the channel list";

    feed->publish(LiveStateChange { LiveStateAction::channelLost, {}, QStringLiteral("c-1") });
    // Idle alone is not enough, since the bloc may still be idle from before the change; the call
    // count proves that this reload has run.
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle() && repository->calls == 2; }));
    EXPECT_TRUE(std::holds_alternative<ChannelLoaded>(bloc.state())) << "the quiet failure kept the list";

    feed->publish(LiveStateChange { LiveStateAction::refillNeeded, {}, std::nullopt });
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle() && repository->calls == 3; }));
    EXPECT_TRUE(std::holds_alternative<ChannelEmpty>(bloc.state()));
    feed->publish(LiveStateChange { LiveStateAction::channelGained, {}, QStringLiteral("c-2") });
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle() && repository->calls == 4; }));
    // The state was ChannelEmpty before this failure, so there was no list to keep and the error
    // comes through.
    ASSERT_TRUE(std::holds_alternative<ChannelError>(bloc.state()));

    ASSERT_EQ(seen.size(), 4);
    EXPECT_TRUE(std::holds_alternative<ChannelLoading>(seen[0])) << "only the explicit load shows loading";
    bloc.close();
    feed->publish(LiveStateChange { LiveStateAction::channelUpdated, {}, std::nullopt });
    EXPECT_EQ(repository->calls, 4) << "closed: no more reloads";
}

namespace {

class CountingProbe final : public NetworkInfo
{
public:
    bool answer = true;
    int probes = 0;
    QCoro::Task<bool> isConnected() override
    {
        // Counted before answering, so the test can tell a probe that has not started from one
        // that has.
        ++probes;
        co_return answer;
    }
};

class TestConnectivity final : public ConnectivityService
{
public:
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override { co_return QList<ConnectivityResult> {}; }
    bool subscribe() override { return true; }
    void change(const QList<ConnectivityResult> &results) { Q_EMIT connectivityChanged(results); }
};

} // namespace

// The accepted changes come at 0, 300 and 600 ms, and each restarts the wait. The probe is
// therefore due at 3600 ms: advancing 2999 ms reaches 3599 with no probe, and one more millisecond
// releases it.
TEST(NetworkInfoBlocTest, ABurstOfChangesGivesOneProbeThreeSecondsAfterTheLast)
{
    VirtualClock clock;
    TestConnectivity connectivity;
    auto probe = std::make_shared<CountingProbe>();
    NetworkInfoBloc bloc(connectivity, probe, clock);
    connectivity.change({ ConnectivityResult::wifi });
    clock.advance(300);
    connectivity.change({ ConnectivityResult::none });
    connectivity.change({ ConnectivityResult::none }); // the same again: ignored
    clock.advance(300);
    connectivity.change({ ConnectivityResult::ethernet });
    clock.advance(2'999);
    EXPECT_EQ(probe->probes, 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return probe->probes == 1 && bloc.isIdle(); }));
    EXPECT_TRUE(bloc.state().connected) << "agreeing with the initial state emits nothing";

    probe->answer = false;
    // A requested check goes through the same debounce as a connectivity change, so the clock has
    // to move by the full wait before the second probe.
    bloc.add(CheckNetwork {});
    clock.advance(NetworkInfoBloc::debounceMs);
    ASSERT_TRUE(waitUntil([&] { return probe->probes == 2 && bloc.isIdle(); }));
    EXPECT_FALSE(bloc.state().connected);
    bloc.close();
    connectivity.change({ ConnectivityResult::wifi });
    // Far longer than the debounce, so a timer started or left running after close() would show up
    // as a third probe.
    clock.advance(10'000);
    EXPECT_EQ(probe->probes, 2);
}

// A sign-out lets go of the channel pages, their use case and its repository while a list is on
// its way; the read ends on what it holds.
TEST(GetAllChannelsUseCaseTest, AListOnItsWayOutlivesThePageThatAskedForIt)
{
    VirtualClock clock;
    auto repository = std::make_shared<SlowChannels>(clock);
    repository->channels = { named("Ops") };
    // Moving the repository in leaves the use case as its owner here. With a copy kept by the
    // test, the reset below would not release it and the test would prove nothing.
    auto useCase = std::make_shared<GetAllChannelsUseCase>(std::move(repository));
    auto load = begin(useCase->execute());
    // Drops the test's last hold on both objects while the load waits on the clock; from here the
    // running read itself has to keep alive what it uses.
    useCase.reset();
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return load.isDone(); }));
    EXPECT_EQ(load.result().rightValue(), QList<ChannelEntity>({ named("Ops") }));
}
