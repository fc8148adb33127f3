#include "application/presentation/manager/blocs/socket/socket_bloc.h"

#include "core/ptt/ptt_session_keys.h"
#include "core/services/bg_service/ptt_session_service_controller.h"

#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"

#include <functional>

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

class SocketBlocTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        bloc = std::make_unique<SocketBloc>(repository, prefs, notice,
            SocketBloc::AccountHooks {
                [this]() -> QCoro::Task<bool> {
                    ++renewals;
                    co_return renewWorks;
                },
                [this] { ++resumes; },
            });
        bloc->listen(bloc.get(), [this](const SocketState &state) { seen << state; });
    }
    void TearDown() override { bloc.reset(); }

    // Lets every handler and relay started so far run to its end.
    void settle() { waitUntil([] { return false; }, 30); }

    QStringList kindsSince(qsizetype from) const
    {
        QStringList kinds;
        for (qsizetype i = from; i < seen.size(); ++i)
            kinds << seen[i].kindName();
        return kinds;
    }

    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    PttSessionServiceController notice { prefs };
    int renewals = 0;
    int resumes = 0;
    bool renewWorks = false;
    std::unique_ptr<SocketBloc> bloc;
    QList<SocketState> seen;
};

PttFloorControlState floor(const QVariantMap &payload, PttFloorStatus fallback)
{
    return PttFloorControlState::fromRemoteEvent(payload, fallback);
}

} // namespace

// One script through the holder: shared states are dropped while current, fresh ones always
// reach the listeners, and every state replaces the current one.
TEST_F(SocketBlocTest, SharedStatesAreDroppedWhileCurrentAndFreshOnesAlwaysArrive)
{
    struct Step
    {
        const char *what;
        std::function<void()> act;
        QStringList emitted;
    };
    const PttFloorControlState someoneElse = floor({ { "status", "granted" }, { "socket_id", "s-9" } }, PttFloorStatus::granted);
    const std::vector<Step> steps = {
        { "a joined report", [&] { Q_EMIT service->joinedRoom(); }, { "SocketJoinedRoom" } },
        { "a second joined report", [&] { Q_EMIT service->joinedRoom(); }, { "SocketJoinedRoom" } },
        { "a floor change", [&] { Q_EMIT service->floorControl(someoneElse); }, { "PttFloorControlBlocState" } },
        { "the same floor again", [&] { Q_EMIT service->floorControl(someoneElse); }, { "PttFloorControlBlocState" } },
        { "a hand status", [&] { bloc->add(SendHandStatus { true }); }, { "SocketHandStatusSent" } },
        { "the hand again", [&] { bloc->add(SendHandStatus { false }); }, {} },
        { "the floor after the hand", [&] { Q_EMIT service->floorControl(someoneElse); }, { "PttFloorControlBlocState" } },
        { "a leave", [&] { bloc->add(Leave {}); }, { "LeaveState" } },
        { "a second leave", [&] { bloc->add(Leave {}); }, {} },
        { "a connect without a chosen channel", [&] { bloc->add(ConnectSocket {}); }, { "SocketConnecting", "SocketError" } },
        { "the same connect again", [&] { bloc->add(ConnectSocket {}); }, { "SocketConnecting", "SocketError" } },
        { "a drop with nothing remembered", [&] { Q_EMIT service->disconnected(); }, {} },
        { "a join", [&] { bloc->add(JoinChannel { "ops", "Ana" }); }, { "SocketJoining" } },
        { "a drop while joining", [&] { Q_EMIT service->disconnected(); }, { "SocketReconnecting" } },
        { "a second drop", [&] { Q_EMIT service->disconnected(); }, {} },
        { "a participant report", [&] { Q_EMIT service->handleParticipants({}); }, { "ParticipantsUpdatedState" } },
        { "the loading flag", [&] { Q_EMIT service->loading(true); }, { "SocketLoadingState" } },
        { "the loading flag again", [&] { Q_EMIT service->loading(false); }, { "SocketLoadingState" } },
    };
    for (const Step &step : steps) {
        const qsizetype before = seen.size();
        step.act();
        settle();
        EXPECT_EQ(kindsSince(before), step.emitted) << step.what;
    }
    EXPECT_EQ(repository->calls.count(QStringLiteral("leave")), 2) << "a second leave still runs its effects";
    ASSERT_TRUE(seen.last().is<SocketLoadingState>());
    const auto errors = std::count_if(seen.begin(), seen.end(), [](const SocketState &s) { return s.is<SocketError>(); });
    EXPECT_EQ(errors, 2);
    const auto lastError = std::find_if(seen.rbegin(), seen.rend(), [](const SocketState &s) { return s.is<SocketError>(); });
    const SocketError *error = lastError->as<SocketError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, CustomerErrorClassification::fromRtcAdmissionDenial(QStringLiteral("channel_denied")).message);
    EXPECT_TRUE(repository->calls.filter(QStringLiteral("admission")).isEmpty()) << "no channel chosen: nothing is asked";
    EXPECT_EQ(notice.statusLine(), QStringLiteral("Reconnecting"));
}

TEST_F(SocketBlocTest, TheSessionNoticeLineFollowsTheFloor)
{
    struct Case
    {
        PttFloorControlState floor;
        QString line;
    };
    const std::vector<Case> cases = {
        { PttFloorControlState(), "Connected" },
        { PttFloorControlState::requesting("Ana", "floor-1", "ops"), "Requesting the floor..." },
        { PttFloorControlState::fromPressAck(QVariantMap { { "ok", true } }, "Ana", "floor-1", "ops"), "You are speaking" },
        { floor({ { "status", "granted" }, { "name", "Bo" } }, PttFloorStatus::granted), "Bo is speaking" },
        { floor({ { "status", "granted" } }, PttFloorStatus::granted), "Someone is speaking" },
        { floor({ { "status", "busy" }, { "name", "Cy" } }, PttFloorStatus::busy), "Cy is speaking" },
        { floor({ { "status", "denied" } }, PttFloorStatus::denied), "Connected" },
        { floor({ { "status", "timeout" } }, PttFloorStatus::timeout), "Connected" },
        { floor({ { "status", "released" } }, PttFloorStatus::released), "Connected" },
        { PttFloorControlState::reconnecting("Ana", "socket_not_connected", "ops"), "Reconnecting..." },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SocketBloc::floorNotificationLine(c.floor), c.line) << c.floor.toString().toStdString();
        Q_EMIT service->floorControl(c.floor);
        settle();
        EXPECT_EQ(notice.statusLine(), c.line) << "the relay hands the line to the session notice";
    }
}
