#include "application/presentation/manager/blocs/participants/participants_bloc.h"

#include "core/di/service_locator.h"
#include "core/services/audio/audio_player_helper.h"

#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::waitUntil;

namespace {

class ParticipantsBlocTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        setBool(AudioPlayerHelper::soundsKey, false);
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        bloc = std::make_unique<ParticipantsBloc>(repository);
        bloc->listen(bloc.get(), [this](const ParticipantsState &state) { seen << state; });
    }
    void TearDown() override
    {
        bloc.reset();
        sl().reset();
    }
    void settle()
    {
        waitUntil([this] { return bloc->isIdle(); });
    }

    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    std::unique_ptr<ParticipantsBloc> bloc;
    QList<ParticipantsState> seen;
};

Participant person(const QString &socketId, const QString &name)
{
    Participant p;
    p.socketId = socketId;
    p.name = name;
    return p;
}

} // namespace

TEST_F(ParticipantsBlocTest, EveryChangeEmitsAWholePictureAndOneShotFieldsLastOneState)
{
    const QList<Participant> two { person("s-1", "Ana"), person("s-2", "Bo") };
    Q_EMIT service->handleParticipants(two);
    settle();
    Q_EMIT service->handleParticipants(two);
    settle();
    ASSERT_EQ(seen.size(), 2) << "a report of the same length still emits";
    EXPECT_EQ(seen[1].participants, two);

    bloc->add(ParticipantsEvent { ParticipantsEventType::handStatus, QStringLiteral("Bo"), true });
    settle();
    Q_EMIT service->loading(true);
    settle();
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[2].name, QStringLiteral("Bo"));
    EXPECT_EQ(seen[2].status, true);
    EXPECT_FALSE(seen[3].name) << "the next state drops the one-shot fields";
    EXPECT_FALSE(seen[3].status);
    EXPECT_EQ(seen[3].participants, two);
}

TEST_F(ParticipantsBlocTest, WhisperingToOnePersonGoesOnAirWithoutTheFloorAndAnEndAlwaysStops)
{
    bloc->add(EndWhisperingEvent {});
    settle();
    EXPECT_EQ(repository->calls, QStringList({ "stopRecord", "endWhisper" })) << "an end without a start still stops";
    repository->calls.clear();
    bloc->add(StartWhisperingEvent { QStringLiteral("s-2") });
    settle();
    EXPECT_EQ(repository->calls, QStringList({ "startRecord", "whisperTo:s-2" }));
    EXPECT_FALSE(repository->calls.contains(QStringLiteral("push:")));
    EXPECT_EQ(seen.size(), 2);
}
