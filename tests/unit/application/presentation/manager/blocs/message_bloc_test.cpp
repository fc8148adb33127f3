/*
 * Drives a MessageBloc with send events and with signals emitted by a real SocketService, then
 * checks the states it emits and the message lists it keeps. Sends go through the bloc into a fake
 * repository that records calls as strings, while arrivals are played by emitting the service's
 * own signals. A listener appends each state to one list, so the tests count states to tell news
 * from a dropped echo. Handling is asynchronous, so a test has to settle after its events before
 * it reads any result.
 */
#include "application/presentation/manager/blocs/message/message_bloc.h"

#include "core/services/audio/audio_player_helper.h"

#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

class MessageBlocTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The deleter does nothing because the fixture owns prefs; an ordinary shared_ptr would
        // delete an object it does not own.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        setBool(AudioPlayerHelper::soundsKey, false);
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        bloc = std::make_unique<MessageBloc>(repository);
        bloc->listen(bloc.get(), [this](const MessageState &state) { seen << state; });
    }
    void TearDown() override
    {
        // The bloc goes first, while the list its listener writes to still exists. The store is
        // then detached because the helper holds it statically, and its pointer would not keep
        // prefs alive after the test.
        bloc.reset();
        AudioPlayerHelper::attachStore(nullptr);
    }
    void settle()
    {
        waitUntil([this] { return bloc->isIdle(); });
    }
    // Builds a message in room ops. The parameters start with the socket id, but the struct takes
    // room, name, socket id and text in that order.
    static PttMessage said(const QString &socketId, const QString &name, const QString &text)
    {
        return PttMessage { QStringLiteral("ops"), name, socketId, text };
    }

    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    std::unique_ptr<MessageBloc> bloc;
    // Declared after the bloc and so destroyed before it, which is why TearDown resets the bloc
    // explicitly.
    QList<MessageState> seen;
};

} // namespace

// What the user sends is kept and sent; the server's echo of it is dropped once, while anything
// else that arrives, a colleague's same words again included, is kept and announced.
TEST_F(MessageBlocTest, SendsKeepsAndDropsOnlyTheEchoOfMyOwn)
{
    bloc->add(SendMessage { QStringLiteral("ops"), QStringLiteral("Dana"), QStringLiteral("s-me"), QStringLiteral("On my way") });
    settle();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].as<SocketMessageSent>());
    // A recorded call reads message:room:name:socket id:text.
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("message:ops:Dana:s-me:On my way")));
    EXPECT_FALSE(bloc->notSent(0));

    Q_EMIT service->messageReceived(said(QStringLiteral("s-me"), QStringLiteral("Dana"), QStringLiteral("On my way")));
    settle();
    EXPECT_EQ(seen.size(), 1) << "the echo of my own message is not news";
    // The first report used up the one echo that was due, so this identical one counts as an
    // arrival.
    Q_EMIT service->messageReceived(said(QStringLiteral("s-me"), QStringLiteral("Dana"), QStringLiteral("On my way")));
    settle();
    EXPECT_EQ(seen.size(), 2) << "only one echo per send is dropped";
    Q_EMIT service->messageReceived(said(QStringLiteral("s-bo"), QStringLiteral("Bo"), QStringLiteral("copy that")));
    Q_EMIT service->messageReceived(said(QStringLiteral("s-bo"), QStringLiteral("Bo"), QStringLiteral("copy that")));
    settle();
    // One state for the send, one for the repeated report and two for Bo make four.
    ASSERT_EQ(seen.size(), 4) << "a colleague's second \"copy that\" is a message of its own";
    const auto *updated = seen[3].as<SocketMessagesUpdated>();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->received.name, QStringLiteral("Bo"));
    EXPECT_EQ(updated->messages.size(), 4);

    // Private messages count the receiver too.
    bloc->add(SendPrivateMessage {
        QStringLiteral("ops"), QStringLiteral("Dana"), QStringLiteral("s-me"), QStringLiteral("s-bo"), QStringLiteral("Psst") });
    settle();
    // Here the text comes before the receiver, while the send event above takes the receiver
    // before the text.
    const PrivatePttMessage mine { QStringLiteral("ops"), QStringLiteral("Dana"), QStringLiteral("s-me"), QStringLiteral("Psst"),
        QStringLiteral("s-bo") };
    // Differs from the sent message in the receiver alone, so it shows that the receiver is part
    // of the echo match.
    PrivatePttMessage toCy = mine;
    toCy.receiver = QStringLiteral("s-cy");
    Q_EMIT service->privateMessageReceived(mine);
    Q_EMIT service->privateMessageReceived(toCy);
    settle();
    EXPECT_EQ(bloc->privateMessages().size(), 2) << "my echo dropped, the same words to another receiver kept";

    bloc->add(EmptyEvent {});
    settle();
    EXPECT_TRUE(seen.last().as<MessageEmptyState>());
    EXPECT_EQ(bloc->messages().size(), 4) << "emptying the state keeps the messages";

    bloc->clear();
    // There is no settle between the call and the checks: clear takes effect before it returns.
    EXPECT_TRUE(bloc->messages().isEmpty());
    EXPECT_TRUE(bloc->privateMessages().isEmpty());
}

// A send the policy refuses or made without a socket is marked not sent, and a colleague's same
// words are then not taken for its echo.
TEST_F(MessageBlocTest, ASendThatDidNotGoOutIsMarkedNotSent)
{
    // Has to be set before the sends, as it decides their outcome.
    repository->messagesGoOut = false;
    bloc->add(SendMessage { QStringLiteral("ops"), QStringLiteral("Dana"), QStringLiteral("s-me"), QStringLiteral("Ready") });
    bloc->add(SendPrivateMessage {
        QStringLiteral("ops"), QStringLiteral("Dana"), QStringLiteral("s-me"), QStringLiteral("s-bo"), QStringLiteral("Ready") });
    settle();
    EXPECT_TRUE(bloc->notSent(0));
    // The second argument selects the private list; both lists count from 0 on their own.
    EXPECT_TRUE(bloc->notSent(0, true));
    int notSent = 0;
    for (const MessageState &state : seen)
        notSent += state.as<SocketMessageNotSent>() ? 1 : 0;
    EXPECT_EQ(notSent, 2);
    // Same socket id, name and text as the refused send. It would be dropped if that send had left
    // an echo pending, so the list grows from 1 to 2.
    Q_EMIT service->messageReceived(said(QStringLiteral("s-me"), QStringLiteral("Dana"), QStringLiteral("Ready")));
    settle();
    EXPECT_EQ(bloc->messages().size(), 2) << "no echo is due for what never went out";
}

// Through the real socket service: without a connection nothing goes out.
TEST_F(MessageBlocTest, WithoutASocketTheRealServiceSendsNothing)
{
    // The channel send is awaited through runUntilDone, while the private one gives its result
    // directly.
    EXPECT_FALSE(runUntilDone(service->message(QString(), QString(), QStringLiteral("s-me"), QStringLiteral("hello"))));
    EXPECT_FALSE(service->privateMessage(QStringLiteral("hello"), QStringLiteral("s-bo")));
}
