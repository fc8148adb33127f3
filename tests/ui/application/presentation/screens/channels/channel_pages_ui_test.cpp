// The channel selection page, the channel invitation screen and the connection check sheet, each
// reached the way the program reaches it, driven through objectNames and drawn in every look.
#include "../../host_window.h"

#include "application/presentation/screens/channels/channel_invite_screen_controller.h"
#include "application/presentation/screens/connection_check/connection_check_sheet_controller.h"
#include "application/presentation/screens/ptt/channel_selection_controller.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/media/person_picture_item.h"
#include "core/media/person_picture_store.h"
#include "core/navigation/app_router.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/pending_channel_join.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"

#include "fake_sign_in_services.h"
#include "prefs_fixture.h"
#include "recording_socket_holder.h"
#include "test_https_server.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Answers that a capture device opens, whatever the test machine has, so a talk permission check
// cannot turn on real hardware. SetUp installs it and TearDown takes it out again.
class Microphone final : public PermissionPlatform
{
public:
    bool captureDeviceOpens() override { return true; }
};

// Fixed answers for the router: trusted server, signed-in account, no password change due. With
// them "select", "ptt" and "channel_invite" open without a redirect. This concerns routing only;
// SetUp stores no API token, so a test that needs one writes it itself.
class OpenGuard final : public RouteGuard
{
public:
    bool hasTrustedActiveBootstrap() const override { return true; }
    bool hasRoutableSignedInAccount() const override { return true; }
    bool hasRecoverableCustomerSession() const override { return false; }
    bool isStoredGuestVisit() const override { return false; }
    bool mustChangePassword() const override { return false; }
    void clearStaleSignIn(bool) override { }
};

// Builds a channel that may be spoken in. Only the listening right varies, and passing false gives
// an entry such as "Locked" in the list test.
ChannelEntity channel(const QString &name, const QString &id, bool listen = true)
{
    ChannelEntity c;
    c.name = name;
    c.serverChannelId = id;
    c.canListen = listen;
    c.canSpeak = true;
    return c;
}

// Accepts null, so the result of a lookup can be passed straight in. An item that is missing and
// one that is hidden both count as not shown.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// Prepares the process-wide pieces the pages read: preferences, service locator, permission
// platform and router guard. A test then sets up its route and any route data, hosts the window,
// and drives it through the scripted list or the recording socket.
class ChannelPagesUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The preferences go into the locator first; the writes below and the session registered
        // later work on this same service.
        prefs.registerInLocator();
        auto &p = *prefs.service;
        zt::runUntilDone(p.setBoolValue(AudioPlayerHelper::soundsKey, false));
        // A verified server, as sign-in leaves it: the feature policy is read for it.
        zt::runUntilDone(p.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1")));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling")));
        // The expiry is counted from the current time, so the stored trust is still valid whenever
        // the test runs.
        zt::runUntilDone(
            p.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(365))));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1")));
        // The policy is stored as the JSON text a server would send. Its signaling URL is the same
        // as the active socket URL written above, and webrtc_ptt is switched on.
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::configKey, QStringLiteral(R"({"api_version": "customer-c0-v1",
            "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
            "telemetry_policy": {"enabled": false, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
            "feature_flags": {"webrtc_ptt": true}, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
            "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")));
        // Stamped with the current time, so the cached policy counts as just fetched.
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(QDateTime::currentDateTimeUtc())));
        // The page drives the shared channel session; here it records what it is sent.
        sl().forget<TalkChannelSession>();
        // The session gets the fixture's own socket object. What the page asks of the session
        // therefore shows up in socket->events, and states the test publishes on the socket reach
        // the session.
        sl().registerSingleton<TalkChannelSession>(std::make_shared<TalkChannelSession>(socket, p));
        PlatformPermissions::setPlatform(std::make_unique<Microphone>());
        AppRouter::instance().setGuard(std::make_shared<OpenGuard>());
    }
    void TearDown() override
    {
        // Back where the program starts: a private page left on the shared router would be
        // redirected again on every later session change.
        AppRouter::instance().go(QStringLiteral("/"));
        // Removed only after the move to "/", so that last navigation is still answered by
        // OpenGuard.
        AppRouter::instance().setGuard(nullptr);
        PlatformPermissions::setPlatform(nullptr);
    }

    // The route's own list, published by the test.
    zt::ScriptedChannelBloc *routeWithScriptedList()
    {
        // The object starts out unowned and passes to the unique_ptr when the router calls the
        // factory. The factory may run only once per call of this helper, since a second run would
        // give the same object a second owner. The returned pointer is for publishing and counting
        // loads while the route lives.
        auto *made = new zt::ScriptedChannelBloc();
        AppRouteConfig::setProviderFactory(
            QStringLiteral("ChannelBloc"), [made]() -> std::unique_ptr<StateHolderBase> { return std::unique_ptr<StateHolderBase>(made); });
        return made;
    }
    zt::Host routeHost(int width, int height)
    {
        // The window shows whatever page is on top of the router, so tests navigate first and host
        // afterwards.
        return zt::hostWindow(QStringLiteral("RouteScreenHost { anchors.fill: parent; page: AppRouter.top() }"), width, height);
    }
    static void settle(int ms = 50)
    {
        // The condition is never true, so this waits the full time while events are processed. It
        // serves where there is no state to wait for: an animation running out, or a check that
        // nothing happened.
        zt::waitUntil([] { return false; }, ms);
    }

    zt::TestPrefs prefs;
    zt::Looks looks;
    // Shared between the test and the registered session, so both sides see one list of events.
    std::shared_ptr<zt::RecordingSocketHolder> socket = std::make_shared<zt::RecordingSocketHolder>();
};

} // namespace

// Follows one join from start to end: load the list, pick a channel, get refused without a name,
// connect, join, and arrive at the talk screen. Each socket state is published by hand, so every
// stage can be checked before the next begins.
TEST_F(ChannelPagesUi, TheSelectionRouteJoinsTheChosenChannelAndHandsOverToTheTalkScreen)
{
    // Set before navigating, so the route is built with the scripted list and not its usual one.
    zt::ScriptedChannelBloc *list = routeWithScriptedList();
    AppRouter::instance().go(QStringLiteral("select"));
    auto host = routeHost(420, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    // The page asks for the list by itself when it opens. Waiting for that first load makes sure
    // it is up before states are published to it.
    ASSERT_TRUE(zt::waitUntil([&] { return list->loads == 1; }, 2000));
    list->publish(ChannelLoading {});
    settle();
    EXPECT_TRUE(shown(zt::findVisual(root, "channel-selection-loading")));
    list->publish(
        ChannelLoaded { { channel("Locked", "c-locked", false), channel("Dispatch", "ch-dispatch"), channel("Field", "ch-field") } });
    settle();
    QQuickItem *join = zt::findVisual(root, "channel-selection-join");
    ASSERT_NE(join, nullptr);
    // Enabled although no name has been typed, so a missing name is refused on the click and not
    // by a greyed-out button.
    EXPECT_TRUE(join->isEnabled());
    looks.saveEach(host.window, "channel-selection");

    // Choose the channel by the picker, then join without a name: refused, nothing sent.
    zt::click(host.window, zt::findVisual(root, "expansionHeader"));
    settle(400);
    looks.saveEach(host.window, "channel-selection-open");
    // Counting from zero in the published list, 2 is "Field": Locked is 0 and Dispatch is 1. The
    // title check below confirms the choice.
    zt::click(host.window, zt::findVisual(root, "expansionOption_2"));
    settle(200);
    EXPECT_EQ(zt::findVisual(root, "channel-selection-picker")->property("title").toString(), QStringLiteral("Field"));
    zt::click(host.window, join);
    // An absent event cannot be waited for, so the click gets a fixed time to take effect before
    // the list is found empty.
    settle();
    EXPECT_TRUE(socket->events.isEmpty());

    // The spaces around the name are deliberate: the join event further down must carry "Dana"
    // without them.
    zt::type(host.window, zt::findVisual(root, "channel-selection-name"), QStringLiteral(" Dana "));
    zt::click(host.window, join);
    // Compares the whole list, not just the last entry: at this point the session has asked for a
    // connection and has not yet sent the join.
    ASSERT_TRUE(zt::waitUntil([&] { return socket->events == QStringList { QStringLiteral("ConnectSocket") }; }, 2000));
    EXPECT_TRUE(shown(zt::findVisual(root, "channel-selection-joining")));
    // Join stays disabled while one is under way, so a second click cannot start another.
    EXPECT_FALSE(join->isEnabled());
    looks.saveEach(host.window, "channel-selection-joining");
    // The chosen channel is already stored before the socket has connected or the room has been
    // joined.
    EXPECT_EQ(prefs.service->getStringValue(PttSessionKeys::activeChannelId), QStringLiteral("ch-field"));

    socket->publish(SocketState::shared<SocketConnected>());
    // Once connected, the session sends the join with channel id and trimmed name. Calling last()
    // is fine here because ConnectSocket is already in the list.
    ASSERT_TRUE(zt::waitUntil([&] { return socket->events.last() == QStringLiteral("JoinChannel:ch-field:Dana"); }, 2000));
    socket->publish(SocketState::fresh<SocketJoinedRoom>());
    EXPECT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QStringLiteral("/ptt"); }, 2000));
}

TEST_F(ChannelPagesUi, TheSelectionPageOnAWideWindowAndItsFailedLoad)
{
    zt::ScriptedChannelBloc *list = routeWithScriptedList();
    AppRouter::instance().go(QStringLiteral("select"));
    auto host = routeHost(1100, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    ASSERT_TRUE(zt::waitUntil([&] { return list->loads == 1; }, 2000));
    list->publish(ChannelError { QStringLiteral("The channel list could not be loaded.") });
    settle();
    EXPECT_TRUE(shown(zt::findVisual(root, "channel-selection-error")));
    EXPECT_FALSE(zt::findVisual(root, "channel-selection-join")->isEnabled());
    looks.saveEach(host.window, "channel-selection-wide-error");
    // Retry must ask the same list again, which takes its load count from 1 to 2.
    zt::click(host.window, zt::findVisual(root, "channel-selection-retry"));
    EXPECT_TRUE(zt::waitUntil([&] { return list->loads == 2; }, 2000));
    // In a window 1100 wide the name field stays within 460 instead of stretching across the page.
    EXPECT_LE(zt::findVisual(root, "channel-selection-name")->width(), 460);
}

TEST_F(ChannelPagesUi, AnInvitationOpensAsAPageAndAReasonedNoClosesIt)
{
    // The talk screen goes underneath first. The pushed invitation makes the depth 2, and closing
    // it must lead back to depth 1 at "/ptt".
    AppRouter::instance().go(QStringLiteral("ptt"));
    ChannelInvite invite;
    invite.invitationId = 41;
    invite.channelId = QStringLiteral("ch-dispatch");
    invite.channelName = QStringLiteral("Dispatch");
    invite.inviterName = QStringLiteral("Sam Carter");
    invite.status = QStringLiteral("pending");
    invite.expiresIn = 45;
    // The invitation travels as JSON route data, so the page reads it back through the same form
    // and not from this object.
    AppRouter::instance().push(QStringLiteral("channel_invite"), {}, invite.toJson());
    ASSERT_EQ(AppRouter::instance().depth(), 2);
    auto host = routeHost(420, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    QQuickItem *countdown = zt::findVisual(root, "invite-countdown");
    ASSERT_NE(countdown, nullptr);
    // The 45 is expiresIn from above. It is read before anything waits, while the countdown still
    // stands at its starting value.
    EXPECT_EQ(countdown->property("text").toString(), QStringLiteral("This invitation ends in 45s"));
    EXPECT_EQ(zt::findVisual(root, "invite-channel-name")->property("text").toString(), QStringLiteral("Dispatch"));
    // The page takes the call screens' palette of the theme's brightness.
    for (const auto &[dark, accent] : { std::pair { true, 0xFF8CF0A0u }, std::pair { false, 0xFF6EE787u } }) {
        looks.set(dark, QStringLiteral("en"));
        EXPECT_EQ(zt::findVisual(root, "invite-channel-name")->property("color").value<QColor>(), QColor::fromRgba(accent)) << dark;
    }
    looks.saveEach(host.window, "channel-invite");

    zt::click(host.window, zt::findVisual(root, "invite-decline-with-a-reason"));
    QQuickItem *reason = nullptr;
    // The lookup runs again on every poll and keeps its result in reason, so the item clicked
    // below is the one found visible. The object name ends in the text of the reason itself.
    ASSERT_TRUE(zt::waitUntil([&] { return shown(reason = zt::findVisual(root, "invite-reason-I am on a call.")); }, 2000));
    settle(300);
    looks.saveEach(host.window, "channel-invite-reasons");
    zt::click(host.window, reason);
    // Signed out here, the decline fails; the screen closes all the same.
    EXPECT_TRUE(zt::waitUntil([] { return AppRouter::instance().depth() == 1; }, 3000));
    EXPECT_EQ(AppRouter::instance().location(), QStringLiteral("/ptt"));
}

// The inviter's face is their picture from the server when they have one.
TEST_F(ChannelPagesUi, TheInvitationShowsTheInvitersPicture)
{
    // The test server's certificate comes from a test authority, which has to be trusted before
    // the picture is fetched over HTTPS.
    zt::TestPki::trustTestCa();
    zt::TestHttpsServer server;
    server.setHandler([](const zt::TestHttpRequest &request) {
        zt::TestHttpReply reply;
        // The question mark is part of the match, so only person 31 with a query gets a picture;
        // an id such as 312 or any other path gets a 404.
        if (!request.target.startsWith("/api/customer/v1/profile/avatar/31?")) {
            reply.status = 404;
            return reply;
        }
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(QColor(0x1e, 0x88, 0xe5));
        QPainter painter(&image);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(40, 22, 48, 48));
        // Both shapes are centred on x = 64 (40 + 24 and 18 + 46). The lower one would reach y =
        // 158 and is cut off by the 128-pixel image, which leaves a head and shoulders.
        painter.drawEllipse(QRectF(18, 78, 92, 80));
        // The painter has to let go of the image before it is encoded.
        painter.end();
        QBuffer buffer(&reply.body);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        reply.headers = { { "content-type", "image/png" } };
        return reply;
    });
    ASSERT_TRUE(server.start());
    auto &p = *prefs.service;
    // Replaces the address from SetUp with the local server's, and the next line allows its host.
    // Both are in place before the invitation opens and asks for the picture.
    zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, server.origin() + QStringLiteral("/api/customer/v1")));
    zt::runUntilDone(p.setStringList(CustomerTrustedHosts::allowedDomainsKey, { QStringLiteral("127.0.0.1") }));
    zt::runUntilDone(p.setSecureStringValue(SessionKeys::apiToken, QStringLiteral("tok")));
    // The store is one object for the whole process. Clearing it means the picture must really be
    // fetched, which the count of one request below relies on.
    PersonPictureStore::instance().clear();
    PersonPictureStore::instance().attach(prefs.service);

    AppRouter::instance().go(QStringLiteral("ptt"));
    ChannelInvite invite;
    invite.invitationId = 42;
    invite.channelId = QStringLiteral("ch-dispatch");
    invite.channelName = QStringLiteral("Dispatch");
    invite.inviterName = QStringLiteral("Sam Carter");
    // This id picks the picture: it becomes the 31 in the path the handler answers.
    invite.inviterId = 31;
    invite.status = QStringLiteral("pending");
    invite.expiresIn = 45;
    AppRouter::instance().push(QStringLiteral("channel_invite"), {}, invite.toJson());
    auto host = routeHost(420, 760);
    ASSERT_NE(host.window, nullptr);
    auto *face
        = qobject_cast<PersonPictureItem *>(zt::findVisual(zt::findVisual(host.window->contentItem(), "invite-face"), "person-picture"));
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(zt::waitUntil([&] { return face->showing(); }, 5000));
    EXPECT_TRUE(face->loadedAddress().startsWith(server.origin() + QStringLiteral("/api/customer/v1/profile/avatar/31?v=0")));
    EXPECT_FALSE(face->loadedAddress().contains(QStringLiteral("tok"))) << "the view never holds the token";
    ASSERT_EQ(server.requests().size(), 1);
    // The token goes out with the request, as the last query parameter, while the address the item
    // reports leaves it out.
    EXPECT_TRUE(server.requests()[0].target.endsWith("&token=tok"));
    looks.saveEach(host.window, "channel-invite-picture");
    AppRouter::instance().pop();
}

TEST_F(ChannelPagesUi, CannotGetThroughChecksTheTypedAddressInTheSheet)
{
    // The existing registrations are dropped before the fakes take their place. The sign-in
    // services are one shared object, while the factory makes a new server configuration each time
    // it is asked.
    sl().forget<SignInServices>();
    sl().forget<ServerConfigBloc>();
    sl().registerSingleton<SignInServices>(std::make_shared<zt::FakeSignInServices>());
    sl().registerFactory<ServerConfigBloc>([] { return std::make_shared<zt::FakeServerConfig>(); });
    auto host = zt::hostWindow(QStringLiteral("MergedLoginPage { anchors.fill: parent }"), 420, 820);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    // Nothing listens on port 1 or on the relay port here: every step is refused at once.
    zt::type(host.window, host.find(QStringLiteral("merged-login-server")), QStringLiteral(" 127.0.0.1:1 "));
    zt::click(host.window, host.find(QStringLiteral("merged-login-cannot-connect")));
    QQuickItem *address = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return shown(address = zt::findVisual(root, "connection-check-address")); }, 2000));
    // The address typed on the login page is carried into the sheet with its surrounding spaces
    // removed.
    EXPECT_EQ(address->property("text").toString(), QStringLiteral("127.0.0.1:1"));
    // The verdict comes after the steps have run, so it gets a much longer limit than the other
    // waits.
    ASSERT_TRUE(zt::waitUntil([&] { return shown(zt::findVisual(root, "connection-check-verdict")); }, 20000));
    QQuickItem *step = zt::findVisual(root, "connection-check-step-0");
    ASSERT_NE(step, nullptr);
    // The label is taken from the program's own constant, so only the ending, the result of the
    // step, is fixed here.
    EXPECT_EQ(step->property("text").toString(), ConnectionCheck::serverDetailsLabel + QStringLiteral(" — nothing answered"));
    EXPECT_TRUE(zt::findVisual(root, "connection-check-again")->isEnabled());
    looks.saveEach(host.window, "connection-check-sheet");

    zt::click(host.window, zt::findVisual(root, "connection-check-close"));
    // Waits until the lookup finds nothing, so the sheet must be gone from the item tree and not
    // just hidden.
    EXPECT_TRUE(zt::waitUntil([&] { return !zt::findVisual(root, "connection-check-address"); }, 2000));
}

TEST_F(ChannelPagesUi, JoinWithoutASessionSaysNothingJoinsAndClosesTheInvitation)
{
    AppRouter::instance().go(QStringLiteral("ptt"));
    ChannelInvite invite;
    invite.invitationId = 42;
    invite.channelId = QStringLiteral("ch-field");
    // Only spaces, which has to count as no name. The channel name and expiresIn are left unset,
    // so the page must also manage without those.
    invite.inviterName = QStringLiteral("   ");
    invite.status = QStringLiteral("pending");
    AppRouter::instance().push(QStringLiteral("channel_invite"), {}, invite.toJson());
    auto host = routeHost(420, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    ASSERT_NE(zt::findVisual(root, "invite-join"), nullptr);
    // No name: the channel id stands in, and the face shows "?".
    EXPECT_EQ(zt::findVisual(root, "invite-channel-name")->property("text").toString(), QStringLiteral("ch-field"));
    // With no expiresIn given, the invitation shows as ended from the start. The join button is
    // there all the same, and the test clicks it.
    EXPECT_EQ(zt::findVisual(root, "invite-countdown")->property("text").toString(), QStringLiteral("This invitation has ended"));
    zt::click(host.window, zt::findVisual(root, "invite-join"));
    EXPECT_TRUE(zt::waitUntil([] { return AppRouter::instance().depth() == 1; }, 3000));
    // The failed join must not leave a channel waiting in this process-wide holder, where it could
    // be picked up later.
    EXPECT_FALSE(PendingChannelJoin::instance().value().has_value());
}
