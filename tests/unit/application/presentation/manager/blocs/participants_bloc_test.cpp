/*
 * Feeds a ParticipantsBloc from the signals of a real SocketService and from its own events, then
 * checks the picture of the channel carried by each emitted state. Lists and per-person maps carry
 * over from state to state, while a hand change or an incoming whisper shows in one state and is
 * gone from the next. Whisper events also drive a fake repository, whose recorded calls show the
 * order of the effects. A test settles after its signals and then reads the collected states by
 * position or takes the last one.
 */
#include "application/presentation/manager/blocs/participants/participants_bloc.h"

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
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        // Written after the base SetUp and before the bloc exists, so sounds are already off when
        // the first event is handled.
        setBool(AudioPlayerHelper::soundsKey, false);
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        bloc = std::make_unique<ParticipantsBloc>(repository);
        bloc->listen(bloc.get(), [this](const ParticipantsState &state) { seen << state; });
    }
    void TearDown() override
    {
        // The listener captures the fixture, so the bloc is dropped while the list of states is
        // still there to write to.
        bloc.reset();
        AudioPlayerHelper::attachStore(nullptr);
    }
    // Returns once the bloc reports idle; states read earlier could miss a signal that is still
    // being handled.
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

// Sets just the socket id and the name; the other fields keep their defaults, so two calls with
// the same arguments can be compared within lists.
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
    // The list is unchanged, yet a second state is expected: the bloc does not compare it with the
    // last one.
    Q_EMIT service->handleParticipants(two);
    settle();
    ASSERT_EQ(seen.size(), 2) << "a report of the same length still emits";
    EXPECT_EQ(seen[1].participants, two);

    // This event points to the person by name, whereas the session's broadcasts also carry a
    // socket id.
    bloc->add(ParticipantsEvent { ParticipantsEventType::handStatus, QStringLiteral("Bo"), true });
    settle();
    // An unrelated signal, used to produce the next state, which has to keep the participants but
    // lose the name and status.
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
    // Compares the whole list, so the order counts too: recording stops before the whisper is
    // ended.
    EXPECT_EQ(repository->calls, QStringList({ "stopRecord", "endWhisper" })) << "an end without a start still stops";
    repository->calls.clear();
    bloc->add(StartWhisperingEvent { QStringLiteral("s-2") });
    settle();
    // The target is set before recording starts, so the first audio already has its receiver.
    EXPECT_EQ(repository->calls, QStringList({ "whisperTo:s-2", "startRecord" }));
    EXPECT_FALSE(repository->calls.contains(QStringLiteral("push:")));
    // One state for the end and one for the start.
    EXPECT_EQ(seen.size(), 2);
}

// The session's speaker, whisper and hand broadcasts fill the per-person maps; a whisper to me
// and its end are one-shot fields; my whisper target follows the session.
TEST_F(ParticipantsBlocTest, TheSessionsSwitchesAndWhispersReachThePicture)
{
    const QList<Participant> two { person("s-1", "Ana"), person("s-2", "Bo") };
    MicStatusEvent mic { { QStringLiteral("ops"), QStringLiteral("s-1"), true }, two };
    Q_EMIT service->micStatus(mic);
    WhisperStatusEvent closedToWhispers { { QStringLiteral("ops"), QStringLiteral("s-2"), false }, two };
    Q_EMIT service->whisperStatusChanged(closedToWhispers);
    HandStatusEvent hand { { QStringLiteral("ops"), QStringLiteral("Bo"), QStringLiteral("s-2"), true }, two };
    Q_EMIT service->handStatus(hand);
    // Three signals were emitted before this single wait, and each still gives a state of its own.
    settle();
    ASSERT_EQ(seen.size(), 3);
    const ParticipantsState &handState = seen.last();
    EXPECT_EQ(handState.participants, two);
    EXPECT_EQ(handState.micStatus.value(QStringLiteral("s-1")), true);
    EXPECT_TRUE(handState.whisperStatus.contains(QStringLiteral("s-2")));
    // The default is true, so the check passes only if false was really stored for s-2; a missing
    // entry would yield true.
    EXPECT_FALSE(handState.whisperStatus.value(QStringLiteral("s-2"), true));
    EXPECT_EQ(handState.handStatus.value(QStringLiteral("s-2")), true);
    EXPECT_EQ(handState.name, QStringLiteral("Bo"));
    EXPECT_EQ(handState.status, true);

    WhisperModel toMe;
    toMe.name = QStringLiteral("Bo");
    toMe.socketId = QStringLiteral("s-2");
    Q_EMIT service->whispering(toMe);
    settle();
    // Asserted because the next line dereferences it.
    ASSERT_TRUE(seen.last().incomingWhisper);
    EXPECT_EQ(seen.last().incomingWhisper->name, QStringLiteral("Bo"));
    Q_EMIT service->endWhisper();
    settle();
    EXPECT_EQ(seen.last().whisperEnded, true);
    // The end arrives in a new state, and the whisper that was a one-shot field of an earlier one
    // is gone.
    EXPECT_FALSE(seen.last().incomingWhisper);

    Q_EMIT service->whisperingTo(QStringLiteral("s-1"));
    settle();
    EXPECT_EQ(seen.last().whisperingTo, QStringLiteral("s-1"));
    // No value means that nobody is being whispered to any more, so the target must not linger
    // from the state before.
    Q_EMIT service->whisperingTo(std::nullopt);
    settle();
    EXPECT_FALSE(seen.last().whisperingTo);
}
