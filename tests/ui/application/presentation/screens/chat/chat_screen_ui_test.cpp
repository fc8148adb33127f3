// The channel chat screen on the production registrations (its holder is the channel session's),
// in an offscreen window: the empty public and private chats, a conversation with a reserved
// name, a send that did not go out, and the send button cooling; pictures in every look at a
// phone's and a desktop's width.
#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/entities/participant.h"
#include "application/presentation/manager/blocs/message/message_bloc.h"
#include "application/presentation/screens/chat/chat_screen_controller.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/navigation/app_router.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"

#include "../../host_window.h"
#include "open_route_guard.h"
#include "prefs_fixture.h"

#include <QQmlProperty>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Builds the chat screen in an offscreen window and checks what a reader would see, reading QML
// properties by object name. The fixture first writes the stored settings a screen needs (server,
// feature flags, own identity), then each test hosts the QML and reaches the controller behind it.
// Other people's messages come in through the socket service's own signal, and the user's through
// the controller. The service locator, the router and the session's message holder are shared by
// the whole process, so tests clear or reset what they touch there.
class ChatScreenViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's preferences go into the locator before anything else here, so that whatever
        // looks them up there later meets the values written below.
        prefs.registerInLocator();
        auto &p = *prefs.service;
        zt::runUntilDone(p.setBoolValue(AudioPlayerHelper::soundsKey, false));
        // A trusted server, whose feature configuration is believed.
        zt::runUntilDone(p.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1")));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling")));
        // The expiry is counted from today, a year ahead, so the trust has not run out on whatever
        // day the test runs.
        zt::runUntilDone(
            p.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(365))));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1")));
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
        "telemetry_policy": {"enabled": false, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
        "feature_flags": {"webrtc_ptt": true, "channel_chat": true, "private_chat": true, "prepared_messages": true},
        "report_endpoints": {}, "channel_sync_interval_seconds": 60,
        "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")));
        // Stamped with the present moment for the same reason: a fixed date would make the cached
        // configuration look older with each passing day.
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(QDateTime::currentDateTimeUtc())));
        // This room is the one hear() puts on its messages; the two must stay the same for the
        // heard messages to belong to the joined channel.
        zt::runUntilDone(p.setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-dispatch")));
        // The user's own socket id. The senders used with hear() are s-2 and s-4, so what they say
        // is not taken for the user's own.
        zt::runUntilDone(p.setStringValue(PttSessionKeys::socketId, QStringLiteral("s-me")));
        zt::runUntilDone(p.setStringValue(PttSessionKeys::displayName, QStringLiteral("Sara")));
        AppRouter::instance().setGuard(std::make_shared<zt::OpenRouteGuard>());
    }
    void TearDown() override
    {
        // The guard and the route live in the process-wide router, so both are put back: the
        // private chat's route would otherwise still be on top for the next test.
        AppRouter::instance().setGuard(nullptr);
        AppRouter::instance().go(QStringLiteral("/"));
    }
    static void hear(const QString &from, const QString &name, const QString &text)
    {
        // Emitting the service's signal from outside stands in for a message off the wire, with no
        // connection needed. Mind the order: hear() takes the sender's id before the name, while
        // PttMessage takes the name before the id.
        Q_EMIT sl().get<SocketService>()->messageReceived(PttMessage { QStringLiteral("ch-dispatch"), name, from, text });
    }
    static ChatScreenController *controllerOf(const zt::Host &host)
    {
        // Gives null both when no object has that name and when it is of another type, which is
        // why callers assert on it.
        return qobject_cast<ChatScreenController *>(host.findObject(QStringLiteral("chatScreenController")));
    }
    static QQuickItem *visual(const zt::Host &host, const QString &name)
    {
        return zt::findVisual(host.window ? host.window->contentItem() : nullptr, name);
    }

    zt::TestPrefs prefs;
};

} // namespace

// The public chat at both widths: empty, then a conversation in which somebody uses a reserved
// name and the user's send did not go out; the button counts the pause down with its ring.
TEST_F(ChatScreenViews, ThePublicChatEmptyTalkingAndCooling)
{
    for (const int width : { 420, 1100 }) {
        SCOPED_TRACE(width);
        // The holder belongs to the channel session and not to the window, so the messages of the
        // 420 pass would still be there at 1100, where the empty picture is expected first.
        std::dynamic_pointer_cast<MessageBloc>(sl().get<TalkChannelSession>()->messageHolder())->clear();
        auto host = zt::hostWindow(QStringLiteral("ChatScreen { anchors.fill: parent }"), width, 760);
        ASSERT_NE(host.window, nullptr);
        ChatScreenController *chat = controllerOf(host);
        ASSERT_NE(chat, nullptr);
        zt::Looks looks;
        EXPECT_TRUE(visual(host, QStringLiteral("chat-empty"))->isVisible());
        EXPECT_EQ(QQmlProperty::read(host.find(QStringLiteral("chat-empty-subtitle")), QStringLiteral("text")).toString(),
            QStringLiteral("Start the conversation or tap a prepared message below."));
        QTest::qWait(50);
        looks.saveEach(host.window, QStringLiteral("chat-public-empty-%1").arg(width));

        hear(QStringLiteral("s-2"), QStringLiteral("Reza"), QStringLiteral("Gate 4 is open, bring the van round"));
        // Padding, doubled spaces and capitals are deliberate: the name must be recognised as
        // reserved however it is spaced or cased.
        hear(QStringLiteral("s-4"), QStringLiteral("  SYSTEM   bot "), QStringLiteral("Server restarts at 06:00"));
        // Both heard messages must be in before the send. They then hold places 0 and 1, and the
        // user's own message gets 2, the number the item names below rely on.
        zt::waitUntil([&] { return chat->messages().size() == 2; });
        // No channel socket here: the send is shown at once and marked as not gone out.
        chat->setComposerText(QStringLiteral("Copy that, on my way"));
        chat->sendMessage();
        // The row is made some time after the send, so the item may not exist yet; the null check
        // has to come before the visibility check.
        zt::waitUntil([&] {
            return visual(host, QStringLiteral("chat-message-send-again-2")) != nullptr
                && visual(host, QStringLiteral("chat-message-send-again-2"))->isVisible();
        });
        EXPECT_TRUE(visual(host, QStringLiteral("chat-message-reserved-1"))->isVisible()) << "a system name gets its warning";
        EXPECT_FALSE(visual(host, QStringLiteral("chat-message-reserved-0"))->isVisible());
        EXPECT_TRUE(visual(host, QStringLiteral("chat-message-send-again-2"))->isVisible()) << "not sent, and offered again";
        QQuickItem *send = host.find(QStringLiteral("chat-send"));
        ASSERT_NE(send, nullptr);
        EXPECT_TRUE(QQmlProperty::read(send, QStringLiteral("cooling")).toBool());
        // Read straight after the send, while the full pause of 3 seconds is still shown and more
        // than half the ring is left. A long wait placed before these lines would make them fail.
        EXPECT_EQ(QQmlProperty::read(send, QStringLiteral("secondsLeft")).toInt(), 3);
        EXPECT_GT(QQmlProperty::read(send, QStringLiteral("ring")).toDouble(), 0.5);
        looks.saveEach(host.window, QStringLiteral("chat-public-cooling-%1").arg(width));
    }
}

// A private chat opened for a person through the route: its title, its empty picture, and a
// reserved display name that makes the input read-only.
TEST_F(ChatScreenViews, APrivateChatAndAReservedNameOfMyOwn)
{
    Participant reza;
    reza.socketId = QStringLiteral("s-2");
    reza.name = QStringLiteral("Reza Ahmadi");
    // The person travels as the route's extra value. The screen gets it through the page property,
    // which is bound to the router's top page, so the route must be entered before the window is
    // made.
    AppRouter::instance().go(QStringLiteral("chat"), {}, QVariant::fromValue(reza));
    for (const int width : { 420, 1100 }) {
        SCOPED_TRACE(width);
        auto host = zt::hostWindow(QStringLiteral("ChatScreen { anchors.fill: parent; page: AppRouter.top() }"), width, 760);
        ASSERT_NE(host.window, nullptr);
        ChatScreenController *chat = controllerOf(host);
        ASSERT_NE(chat, nullptr);
        EXPECT_TRUE(chat->isPrivate());
        EXPECT_EQ(QQmlProperty::read(host.find(QStringLiteral("chat-title")), QStringLiteral("text")).toString(),
            QStringLiteral("Chat with Reza Ahmadi"));
        EXPECT_EQ(QQmlProperty::read(host.find(QStringLiteral("chat-empty-subtitle")), QStringLiteral("text")).toString(),
            QStringLiteral("Say hello to start this private conversation."));
        zt::Looks looks;
        QTest::qWait(50);
        looks.saveEach(host.window, QStringLiteral("chat-private-empty-%1").arg(width));
    }

    // The name is changed before the third window is made, so this screen starts with the reserved
    // name. The route to Reza is still on top, so it is the same private chat as in the loop.
    zt::runUntilDone(prefs.service->setStringValue(PttSessionKeys::displayName, QStringLiteral("  SYSTEM   bot ")));
    auto host = zt::hostWindow(QStringLiteral("ChatScreen { anchors.fill: parent; page: AppRouter.top() }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    ChatScreenController *chat = controllerOf(host);
    ASSERT_NE(chat, nullptr);
    QQuickItem *input = host.find(QStringLiteral("chat-input"));
    ASSERT_NE(input, nullptr);
    // Both ways out are checked: the field takes no typing, and the button is not enabled to send.
    EXPECT_TRUE(QQmlProperty::read(input, QStringLiteral("readOnly")).toBool());
    EXPECT_FALSE(QQmlProperty::read(host.find(QStringLiteral("chat-send")), QStringLiteral("enabledToSend")).toBool());
}
