// The channel chat screen's state: what it shows of the message holder, what the guard lets
// through and says, the pause after a send, and a send that did not go out.
#include "application/presentation/screens/chat/chat_screen_controller.h"

#include "application/domain/entities/participant.h"
#include "application/presentation/manager/blocs/message/message_bloc.h"
#include "core/chat/group_chats.h"
#include "core/chat/prepared_messages.h"
#include "core/di/service_locator.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"

#include "active_server_fixture.h"
#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "recording_socket_holder.h"

using namespace zelmor;
using namespace std::chrono_literals;
namespace zt = zelmor::testing;

namespace {

Participant person(std::optional<QString> socketId, const QString &name)
{
    Participant p;
    p.socketId = std::move(socketId);
    p.name = name;
    return p;
}

QString rowText(const QVariantList &rows, int i)
{
    return rows.at(i).toMap().value(QStringLiteral("text")).toString();
}

class ChatScreenControllerTest : public zt::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        shared = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {});
        sl().forget<SharedPrefsStorageService>();
        sl().registerSingleton<SharedPrefsStorageService>(shared);
        AudioPlayerHelper::attachStore(shared);
        setBool(AudioPlayerHelper::soundsKey, false);
        setFeatures(QStringLiteral(R"({"channel_chat": true, "private_chat": true, "prepared_messages": true})"));
        setString(PttSessionKeys::roomName, QStringLiteral("ch-dispatch"));
        setString(PttSessionKeys::socketId, QStringLiteral("s-me"));
        setString(PttSessionKeys::displayName, QStringLiteral("Sara"));
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<zt::FakeSocketRepository>(service);
        bloc = std::make_shared<MessageBloc>(repository);
    }
    void TearDown() override
    {
        screen.reset();
        bloc.reset();
        AudioPlayerHelper::attachStore(nullptr);
        sl().forget<SharedPrefsStorageService>();
    }
    ChatScreenController &open(std::optional<Participant> receiver = std::nullopt)
    {
        screen = std::make_unique<ChatScreenController>(ChatScreenController::Dependencies {
            bloc, shared, &clock, &toasts, &preparedSettings, &operatorPrepared, &globalPrepared, &groupChats });
        if (receiver)
            screen->setReceiver(QVariant::fromValue(*receiver));
        screen->componentComplete();
        return *screen;
    }
    void settle()
    {
        zt::waitUntil([this] { return bloc->isIdle(); });
    }
    // Time passes on the screen's clock, its ticker and room check firing on the way.
    void pass(qint64 ms)
    {
        clock.advance(ms);
        settle();
    }
    void hear(const QString &room, const QString &from, const QString &name, const QString &text)
    {
        Q_EMIT service->messageReceived(PttMessage { room, name, from, text });
        settle();
    }
    QStringList shownTexts() const
    {
        QStringList out;
        for (const QVariant &row : screen->messages())
            out << row.toMap().value(QStringLiteral("text")).toString();
        return out;
    }
    QStringList toastList() const { return zt::toastTexts(toasts); }

    std::shared_ptr<SharedPrefsStorageService> shared;
    std::shared_ptr<zt::RecordingLiveFeed> liveFeed = std::make_shared<zt::RecordingLiveFeed>();
    std::shared_ptr<zt::RecordingSocketNeighbours> neighbours = std::make_shared<zt::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<zt::FakeSocketRepository> repository;
    std::shared_ptr<MessageBloc> bloc;
    AppNotifications toasts { std::make_unique<zt::PresentToastOverlay>(), clock, nullptr };
    PreparedMessagesSettings preparedSettings;
    OperatorPreparedMessages operatorPrepared { clock };
    GlobalPreparedMessages globalPrepared;
    GroupChats groupChats { clock };
    std::unique_ptr<ChatScreenController> screen;
};

} // namespace

TEST(ChatScreenTables, TitlesAndTheRing)
{
    const struct
    {
        bool isPrivate;
        QString name;
        QString title;
    } titles[] = {
        { false, QStringLiteral("Reza"), QStringLiteral("Chat with others") },
        { true, QStringLiteral("  Reza Ahmadi "), QStringLiteral("Chat with Reza Ahmadi") },
        { true, QStringLiteral("   "), QStringLiteral("Private chat") },
        { true, QString(), QStringLiteral("Private chat") },
    };
    for (const auto &t : titles)
        EXPECT_EQ(chatScreenTitle(t.isPrivate, t.name), t.title) << t.name.toStdString();

    const struct
    {
        double p;
        qint64 length;
        qint64 of;
        double ring;
    } rings[] = {
        { 0.0, 3000, 3000, 1.0 }, // a fresh public pause: full
        { 0.5, 3000, 3000, 0.5 }, { 0.0, 1900, 5000, 0.38 }, // picked up with 1.9 s of 5 s left
        { 1.0, 5000, 5000, 0.0 }, { 0.0, 6000, 5000, 1.0 }, // never above full
        { 0.0, 3000, 0, 1.0 }, // no full length: no division by nothing
    };
    for (const auto &r : rings)
        EXPECT_NEAR(composerRingValue(r.p, r.length, r.of), r.ring, 1e-9) << r.p << " " << r.length << " " << r.of;
}

// The button rounds up (2 at 1.9 s left) while the toast cuts; the ring starts again only for
// a new pause and is reset when none is left.
TEST(ChatScreenTables, TheSendButtonRoundsUpAndItsRingFollowsThePause)
{
    ComposerSendButtonState button;
    button.setCooldownOf(5000);
    EXPECT_FALSE(button.cooling());
    button.setCooldownLeft(1900);
    EXPECT_TRUE(button.cooling());
    EXPECT_EQ(button.secondsLeft(), 2);
    EXPECT_TRUE(button.ringRunning());
    EXPECT_EQ(button.ringLength(), 1900);
    EXPECT_NEAR(button.ring(), 0.38, 0.02);
    button.setCooldownLeft(900);
    EXPECT_EQ(button.ringLength(), 1900) << "the same pause going down keeps its ring";
    EXPECT_EQ(button.secondsLeft(), 1);
    button.setCooldownLeft(5000);
    EXPECT_EQ(button.ringLength(), 5000) << "more time left than before: a new pause";
    button.setCooldownLeft(0);
    EXPECT_FALSE(button.ringRunning());
    EXPECT_EQ(button.ring(), 0.0);
    EXPECT_EQ(button.secondsLeft(), 0);
}

// The public chat shows the joined channel's messages only; a switch of channel empties it and
// fills it with the new channel's; the user's send shows at once and a second one waits 3 s.
TEST_F(ChatScreenControllerTest, ThePublicChatFollowsTheChannelAndPausesThreeSeconds)
{
    hear(QStringLiteral("ch-dispatch"), QStringLiteral("s-2"), QStringLiteral("Reza"), QStringLiteral("Gate 4 is open"));
    hear(QStringLiteral("ch-field"), QStringLiteral("s-3"), QStringLiteral("Mina"), QStringLiteral("On site"));
    hear(QStringLiteral("ch-dispatch"), QStringLiteral("s-4"), QStringLiteral("  SYSTEM   bot "), QStringLiteral("Restart at 6"));
    auto &chat = open();
    EXPECT_FALSE(chat.isPrivate());
    EXPECT_EQ(chat.title(), QStringLiteral("Chat with others"));
    EXPECT_EQ(shownTexts(), (QStringList { QStringLiteral("Gate 4 is open"), QStringLiteral("Restart at 6") }));
    EXPECT_TRUE(chat.messages().at(1).toMap().value(QStringLiteral("reserved")).toBool()) << "somebody else with a system name";

    chat.setComposerText(QStringLiteral("  Copy that  "));
    EXPECT_TRUE(chat.sendAllowed());
    chat.sendMessage();
    settle();
    EXPECT_EQ(repository->calls.last(), QStringLiteral("message:ch-dispatch:Sara:s-me:Copy that"));
    EXPECT_EQ(chat.composerText(), QString()) << "a sent text leaves the input";
    EXPECT_EQ(shownTexts().last(), QStringLiteral("Copy that"));
    EXPECT_TRUE(chat.messages().last().toMap().value(QStringLiteral("mine")).toBool());
    EXPECT_FALSE(chat.messages().last().toMap().value(QStringLiteral("notSent")).toBool());
    EXPECT_EQ(chat.cooldownLeft(), 3000);
    EXPECT_FALSE(chat.preparedEnabled());

    // One second on: the screen's idea of the pause has moved once; the second send is refused
    // with the seconds cut, and the text stays.
    pass(1100);
    chat.setComposerText(QStringLiteral("Again"));
    EXPECT_FALSE(chat.sendAllowed());
    EXPECT_EQ(chat.decision().code, QStringLiteral("channel_chat_cooldown"));
    EXPECT_EQ(chat.cooldownLeft(), 2000);
    const int sends = int(repository->calls.size());
    chat.sendMessage();
    EXPECT_EQ(repository->calls.size(), sends);
    EXPECT_EQ(chat.composerText(), QStringLiteral("Again"));
    EXPECT_EQ(toastList(), (QStringList { QStringLiteral("Please wait 2s before sending another message.") }));
    pass(2000);
    EXPECT_TRUE(chat.sendAllowed());
    EXPECT_FALSE(chat.tickerRunning()) << "the ticker stops once neither pause runs";

    // Joining Field team: the list empties and fills with Field team's messages.
    setString(PttSessionKeys::roomName, QStringLiteral("ch-field"));
    pass(ChatScreenController::roomCheckMs);
    EXPECT_EQ(shownTexts(), (QStringList { QStringLiteral("On site") }));
    hear(QStringLiteral("ch-dispatch"), QStringLiteral("s-2"), QStringLiteral("Reza"), QStringLiteral("Not for Field"));
    EXPECT_EQ(shownTexts(), (QStringList { QStringLiteral("On site") }));
}

// A private chat shows what passes between the two people only, and pauses 5 s; the public
// pause of another screen does not count here.
TEST_F(ChatScreenControllerTest, APrivateChatShowsTheTwoPeopleAndPausesFiveSeconds)
{
    Q_EMIT service->privateMessageReceived(PrivatePttMessage {
        QStringLiteral("ch-dispatch"), QStringLiteral("Reza"), QStringLiteral("s-2"), QStringLiteral("psst"), QStringLiteral("s-me") });
    Q_EMIT service->privateMessageReceived(PrivatePttMessage {
        QStringLiteral("ch-dispatch"), QStringLiteral("Mina"), QStringLiteral("s-3"), QStringLiteral("not Reza"), QStringLiteral("s-me") });
    settle();
    auto &chat = open(person(QStringLiteral("s-2"), QStringLiteral(" Reza ")));
    EXPECT_TRUE(chat.isPrivate());
    EXPECT_EQ(chat.title(), QStringLiteral("Chat with Reza"));
    EXPECT_EQ(chat.cooldownOf(), 5000);
    EXPECT_EQ(shownTexts(), (QStringList { QStringLiteral("psst") }));

    EXPECT_TRUE(chat.sendText(QStringLiteral("hi")));
    settle();
    EXPECT_EQ(repository->calls.last(), QStringLiteral("privateMessage:hi:s-2"));
    EXPECT_EQ(shownTexts(), (QStringList { QStringLiteral("psst"), QStringLiteral("hi") }));
    pass(3100);
    EXPECT_FALSE(chat.sendText(QStringLiteral("too soon")));
    EXPECT_EQ(toastList().last(), QStringLiteral("Please wait 2s before sending another message."));
    pass(2000);
    EXPECT_TRUE(chat.sendText(QStringLiteral("now")));
}

// Refusals of the guard on the screen: a reserved name (and the read-only input), no channel,
// a person without a socket id; blank text sends nothing.
TEST_F(ChatScreenControllerTest, TheGuardsRefusalsSayWhy)
{
    const struct
    {
        QString name;
        QString room;
        std::optional<Participant> receiver;
        QString toast;
        bool readOnly;
    } cases[] = {
        { QStringLiteral("  SYSTEM   bot "), QStringLiteral("ch-dispatch"), std::nullopt,
            QStringLiteral("Reserved Zelmor system identities cannot be used for outgoing chat."), true },
        { QStringLiteral("   "), QStringLiteral("ch-dispatch"), std::nullopt,
            QStringLiteral("Choose an approved operator name before using chat."), true },
        { QStringLiteral("Sara"), QString(), std::nullopt, QStringLiteral("Connect to a channel to use chat."), false },
        { QStringLiteral("Sara"), QStringLiteral("ch-dispatch"), person(std::nullopt, QStringLiteral("Reza")),
            QStringLiteral("Select a valid participant before starting private chat."), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        toasts.clear();
        setString(PttSessionKeys::displayName, c.name);
        setString(PttSessionKeys::roomName, c.room);
        auto &chat = open(c.receiver);
        chat.setComposerText(QStringLiteral("Hello"));
        EXPECT_EQ(chat.inputReadOnly(), c.readOnly);
        EXPECT_FALSE(chat.sendAllowed());
        chat.sendMessage();
        EXPECT_EQ(toastList(), QStringList { c.toast });
        EXPECT_EQ(chat.composerText(), QStringLiteral("Hello"));
        EXPECT_TRUE(chat.messages().isEmpty());
    }
    EXPECT_TRUE(repository->calls.isEmpty());

    setString(PttSessionKeys::displayName, QStringLiteral("Sara"));
    setString(PttSessionKeys::roomName, QStringLiteral("ch-dispatch"));
    auto &chat = open();
    toasts.clear();
    EXPECT_FALSE(chat.sendText(QStringLiteral(" \n\t ")));
    EXPECT_TRUE(toastList().isEmpty()) << "blank text is simply not sent";
    EXPECT_TRUE(repository->calls.isEmpty());
}

// A send that did not go out (no socket) says so instead of looking sent, and is offered again
// through the guard; a 2 000-character message goes whole.
TEST_F(ChatScreenControllerTest, ANotSentMessageSaysSoAndIsSentAgain)
{
    auto &chat = open();
    repository->messagesGoOut = false;
    const QString longText = QString(2000, QLatin1Char('x'));
    EXPECT_TRUE(chat.sendText(longText));
    settle();
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(rowText(chat.messages(), 0), longText) << "its text is kept whole";
    EXPECT_TRUE(chat.messages().at(0).toMap().value(QStringLiteral("notSent")).toBool());

    // Again within the pause: refused by the guard, the row stays.
    repository->messagesGoOut = true;
    EXPECT_FALSE(chat.sendAgain(0));
    EXPECT_EQ(toastList().last(), QStringLiteral("Please wait 3s before sending another message."));
    pass(3000);
    EXPECT_TRUE(chat.sendAgain(0));
    settle();
    ASSERT_EQ(chat.messages().size(), 1) << "the not-sent row gives way to the new send";
    EXPECT_FALSE(chat.messages().at(0).toMap().value(QStringLiteral("notSent")).toBool());
    EXPECT_EQ(repository->calls.last(), QStringLiteral("message:ch-dispatch:Sara:s-me:") + longText);
    EXPECT_FALSE(chat.sendAgain(0)) << "only a not-sent row is offered again";
}

// A prepared message is sent as it is and the input keeps its text; the row follows the
// settings and the server's policy.
TEST_F(ChatScreenControllerTest, APreparedMessageIsSentWithoutTouchingTheInput)
{
    zt::runUntilDone(globalPrepared.add(QStringLiteral("On my way")));
    auto &chat = open();
    ASSERT_EQ(chat.preparedMessages().size(), 1);
    EXPECT_TRUE(chat.preparedEnabled());
    chat.setComposerText(QStringLiteral("half a thought"));
    EXPECT_TRUE(chat.sendText(chat.preparedMessages().at(0).toMap().value(QStringLiteral("text")).toString()));
    settle();
    EXPECT_EQ(repository->calls.last(), QStringLiteral("message:ch-dispatch:Sara:s-me:On my way"));
    EXPECT_EQ(chat.composerText(), QStringLiteral("half a thought"));

    zt::runUntilDone(preparedSettings.setInGroups(false));
    EXPECT_TRUE(chat.preparedMessages().isEmpty()) << "not offered in channel conversations";
    zt::runUntilDone(preparedSettings.setInGroups(true));
    setFeatures(QStringLiteral(R"({"channel_chat": true, "private_chat": true, "prepared_messages": false})"));
    auto &again = open();
    EXPECT_TRUE(again.preparedMessages().isEmpty());
}
