#include "application/presentation/manager/blocs/message/message_bloc.h"

#include "core/services/audio/audio_player_helper.h"

#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::waitUntil;

namespace {

class MessageBlocTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        setBool(AudioPlayerHelper::soundsKey, false);
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        bloc = std::make_unique<MessageBloc>(repository);
        bloc->listen(bloc.get(), [this](const MessageState &state) { seen << state; });
    }
    void TearDown() override
    {
        bloc.reset();
        AudioPlayerHelper::attachStore(nullptr);
    }
    void settle()
    {
        waitUntil([this] { return bloc->isIdle(); });
    }
    static PttMessage said(const QString &socketId, const QString &name, const QString &text)
    {
        return PttMessage { QStringLiteral("ops"), name, socketId, text };
    }

    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    std::unique_ptr<MessageBloc> bloc;
    QList<MessageState> seen;
};

} // namespace

// What the user sends is kept and sent; the server's echo of it and any exact repeat are dropped,
// while anything else that arrives is kept and announced with the message itself.
TEST_F(MessageBlocTest, SendsKeepsAndDropsEchoesAndRepeats)
{
    bloc->add(SendMessage { QStringLiteral("ops"), QStringLiteral("Dana"), QStringLiteral("s-me"), QStringLiteral("On my way") });
    settle();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].as<SocketMessageSent>());
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("message:ops:Dana:s-me:On my way")));

    Q_EMIT service->messageReceived(said(QStringLiteral("s-me"), QStringLiteral("Dana"), QStringLiteral("On my way")));
    settle();
    EXPECT_EQ(seen.size(), 1) << "the echo of my own message is not news";
    Q_EMIT service->messageReceived(said(QStringLiteral("s-bo"), QStringLiteral("Bo"), QStringLiteral("On my way")));
    settle();
    ASSERT_EQ(seen.size(), 2) << "the same words from somebody else are";
    const auto *updated = seen[1].as<SocketMessagesUpdated>();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->received.name, QStringLiteral("Bo"));
    EXPECT_EQ(updated->messages.size(), 2);
    Q_EMIT service->messageReceived(said(QStringLiteral("s-bo"), QStringLiteral("Bo"), QStringLiteral("On my way")));
    settle();
    EXPECT_EQ(seen.size(), 2) << "an exact repeat is dropped";

    // Private messages count the receiver too.
    const PrivatePttMessage toMe { QStringLiteral("ops"), QStringLiteral("Bo"), QStringLiteral("s-bo"), QStringLiteral("Psst"),
        QStringLiteral("s-me") };
    PrivatePttMessage toCy = toMe;
    toCy.receiver = QStringLiteral("s-cy");
    Q_EMIT service->privateMessageReceived(toMe);
    Q_EMIT service->privateMessageReceived(toMe);
    Q_EMIT service->privateMessageReceived(toCy);
    settle();
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[3].as<SocketPrivateMessagesUpdated>()->messages.size(), 2);
    EXPECT_EQ(bloc->privateMessages().size(), 2);

    bloc->add(EmptyEvent {});
    settle();
    EXPECT_TRUE(seen.last().as<MessageEmptyState>());
    EXPECT_EQ(bloc->messages().size(), 2) << "emptying the state keeps the messages";
}
