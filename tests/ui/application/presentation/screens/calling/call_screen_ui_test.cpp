// The call screen reached as the program reaches it (the "call" route with its call), the
// ongoing-call bar and the incoming-call watch, driven through objectNames and drawn in every look
// at a watch, a narrow and a wide window.
#include "../../host_window.h"

#include "core/account_scope/session_keys.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/incoming_call_watch.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/policy/customer_feature_policy.h"
#include "core/services/audio/audio_player_helper.h"

#include "../../../../../unit/core/calling/call_fakes.h"
#include "prefs_fixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Answers the router as a signed-in account on a trusted server with no password change due, so
// that the routes the tests ask for are not turned aside.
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

// Text that does not parse gives an empty map and no error, so a slip in a test's JSON shows up as
// a call without fields.
QVariantMap callJson(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object().toVariantMap();
}

const char *ringingCall = R"({"call_id": "c-1", "status": "ringing", "rtc_room": "room-c-1", "peer_name": "Ana Maria Lopez",
    "peer_id": 0, "peer_rank": 9})";

// Builds the body of a server reply about call c-1. The extra text is spliced in straight after
// the status, so it must begin with a comma: "ended" alone closes as "status": "ended"}}, and with
// , "outgoing": true it closes as "status": "ended", "outgoing": true}}.
QByteArray stateOf(const char *status, const char *extra = "")
{
    return QByteArray(R"({"data": {"call_id": "c-1", "rtc_room": "room-c-1", "peer_name": "Ana Maria Lopez", "peer_id": 0, "peer_rank": 9,
        "status": ")")
        + status + "\"" + extra + "}}";
}

QByteArray answered(const char *extra = "")
{
    return stateOf("answered", extra);
}

// Null counts as not shown, so EXPECT_FALSE(shown(...)) holds for an item that is absent as well
// as for one that is hidden, itself or through a parent.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// Runs the real router, call state and screens against a fake server and fake media neighbours.
// SetUp writes the settings of a signed-in account and attaches the call objects to them; since
// those objects are shared by the whole process, TearDown has to take them apart again for the
// next test.
class CallScreenUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // First of all, so that code looking up the settings through the locator gets this test's
        // store.
        prefs.registerInLocator();
        auto &p = *prefs.service;
        zt::runUntilDone(p.setBoolValue(AudioPlayerHelper::soundsKey, false));
        zt::runUntilDone(p.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1")));
        // Reckoned from the present moment, a year ahead, so the stored trust does not run out as
        // the tests age.
        zt::runUntilDone(
            p.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(365))));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1")));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling")));
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::configKey, QStringLiteral(R"({"api_version": "customer-c0-v1",
            "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
            "telemetry_policy": {"enabled": false, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
            "feature_flags": {"webrtc_ptt": true}, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
            "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")));
        // Stamped with the present time, so the policy stored above counts as freshly fetched.
        zt::runUntilDone(p.setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(QDateTime::currentDateTimeUtc())));
        zt::runUntilDone(p.setSecureStringValue(SessionKeys::apiToken, QStringLiteral("tok-1")));
        // The client is shared by the process: what an earlier test left is dropped first, and the
        // new client then gets this test's server as an interceptor.
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(p)->addInterceptor(server);
        // The call's own media session, on a recording socket.
        CallVoiceSession::attach(neighbours, prefs.service);
        OngoingCall::attach(prefs.service);
        ActiveCallGuard::instance().reset();
        // The guard must be in place before the first move, as the router asks it where a route
        // may lead.
        AppRouter::instance().setGuard(std::make_shared<OpenGuard>());
        // The page under the call: depth is 1 here and 2 once a call screen is pushed, which the
        // tests count on.
        AppRouter::instance().go(QStringLiteral("ptt"));
    }
    void TearDown() override
    {
        // The registered callbacks point at a HeldChannel local to the test body, which is already
        // destroyed when TearDown runs. They are dropped before any other step could lead to a
        // call on them.
        OneVoicePath::instance().unregisterChannel();
        AppRouter::instance().go(QStringLiteral("/"));
        AppRouter::instance().setGuard(nullptr);
        server->release();
        // Taken down in the reverse order of SetUp: the ongoing call first, then the voice
        // session.
        OngoingCall::detach();
        CallVoiceSession::detach();
        ActiveCallGuard::instance().reset();
        CustomerApiClient::instance().reset();
    }
    // Shows the page on top of the router, so the tests push the call first and open the window
    // afterwards.
    zt::Host routeHost(int width, int height)
    {
        return zt::hostWindow(QStringLiteral("RouteScreenHost { anchors.fill: parent; page: AppRouter.top() }"), width, height);
    }
    static void settle(int ms = 80)
    {
        // The condition is never true, so this waits out the full time while events go on being
        // handled.
        zt::waitUntil([] { return false; }, ms);
    }
    // Pictures at the watch, narrow and wide widths, in every look.
    void shootWidths(zt::Host &host, const QString &name)
    {
        // Three widths in four looks make twelve pictures, named like call-incoming-280-light-en.
        // The looks end on light English and the window on 420 by 760, so the English texts and
        // the narrow layout that the tests go on to check are back afterwards.
        for (int width : { 280, 420, 1100 }) {
            host.window->resize(width, width == 280 ? 320 : 760);
            settle(150);
            looks.saveEach(host.window, name + QStringLiteral("-") + QString::number(width));
        }
        host.window->resize(420, 760);
        settle(100);
    }
    // Needs the status item to exist, so the tests wait for it once before they call this.
    QString status(QQuickItem *root) { return zt::findVisual(root, "call-status-text")->property("text").toString(); }

    zt::TestPrefs prefs;
    // Its destructor goes back to light English, so a test that stops half-way does not pass its
    // look on to the next.
    zt::Looks looks;
    std::shared_ptr<zt::CallsServer> server = std::make_shared<zt::CallsServer>();
    std::shared_ptr<zt::FakeCallNeighbours> neighbours = std::make_shared<zt::FakeCallNeighbours>();
};

// Plays a joined channel for OneVoicePath and counts how often it is left. The callbacks keep a
// pointer to this object, so it must stay where it is until the channel is unregistered.
struct HeldChannel
{
    bool joined = true;
    int left = 0;
    void registerIn(OneVoicePath &path)
    {
        path.registerChannel([this] { return joined; }, [] { return QStringLiteral("Dispatch"); }, [] { return QStringLiteral("ch-7"); },
            [this]() -> QCoro::Task<> { return leave(this); });
    }
    // The channel comes as a parameter because a coroutine copies its parameters into its own
    // frame. A capturing lambda that was itself the coroutine would reach its captures through the
    // lambda object, which may be gone by the time it resumes.
    static QCoro::Task<> leave(HeldChannel *channel)
    {
        ++channel->left;
        channel->joined = false;
        co_return;
    }
};

// Follows one call through its whole life: ringing, the choice between call and channel,
// answering, mute, a lost and regained link, leaving the screen and coming back, and hanging up.
// The steps build on one another, and each server->answer sets the reply that the requests after
// it receive.
TEST_F(CallScreenUi, AnIncomingCallRingsIsAnsweredBySlidingAndRunsUntilHungUp)
{
    HeldChannel channel;
    channel.registerIn(OneVoicePath::instance());
    server->answer(200, stateOf("ringing"));
    AppRouter::instance().push(QStringLiteral("call"), {}, QVariantMap { { "call", callJson(ringingCall) }, { "incoming", true } });
    auto host = routeHost(420, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    ASSERT_TRUE(zt::waitUntil([&] { return zt::findVisual(root, "call-status-text") != nullptr; }, 3000));
    EXPECT_EQ(status(root), QStringLiteral("Incoming call"));
    EXPECT_TRUE(shown(zt::findVisual(root, "leaving-the-channel")));
    EXPECT_TRUE(shown(zt::findVisual(root, "call-avatar-rank-ring")));
    shootWidths(host, QStringLiteral("call-incoming"));

    // Narrow: the slide answers; wide: the button.
    QQuickItem *slide = zt::findVisual(root, "slide-to-answer");
    ASSERT_TRUE(shown(slide));
    EXPECT_FALSE(shown(zt::findVisual(root, "call-answer")));
    // Width alone decides between the two ways to answer, so resizing there and back checks that
    // the layout follows a live window.
    host.window->resize(1100, 760);
    settle();
    EXPECT_TRUE(shown(zt::findVisual(root, "call-answer")));
    host.window->resize(420, 760);
    settle();
    // Looked up again, since the change of layout may have replaced the item.
    slide = zt::findVisual(root, "slide-to-answer");

    // The desktop's back does nothing while it rings.
    QTest::keyClick(host.window, Qt::Key_Escape);
    settle();
    // Still the base page and the call screen.
    EXPECT_EQ(AppRouter::instance().depth(), 2);

    // Half-way and let go: back to the bottom.
    QMetaObject::invokeMethod(slide, "drag", Q_ARG(QVariant, -58.0));
    // 58 upwards is half the way, so the full way is 116 and the drag of 200 further down goes
    // past the top.
    EXPECT_DOUBLE_EQ(slide->property("progress").toDouble(), 0.5);
    QMetaObject::invokeMethod(slide, "letGo");
    EXPECT_DOUBLE_EQ(slide->property("progress").toDouble(), 0.0);

    // To the top: "One at a time"; staying on the channel hands the slide back.
    QMetaObject::invokeMethod(slide, "drag", Q_ARG(QVariant, -200.0));
    EXPECT_TRUE(slide->property("answered").toBool());
    QQuickItem *stay = nullptr;
    // The assignment inside the condition keeps the item that was found for the click below.
    ASSERT_TRUE(zt::waitUntil([&] { return shown(stay = zt::findVisual(root, "stay-on-the-channel")); }, 2000));
    // Lets the question finish coming in, so that the picture shows it whole and the click lands
    // on the button.
    settle(300);
    looks.saveEach(host.window, "call-one-at-a-time");
    zt::click(host.window, stay);
    ASSERT_TRUE(zt::waitUntil([&] { return !slide->property("answered").toBool(); }, 2000));
    EXPECT_DOUBLE_EQ(slide->property("progress").toDouble(), 0.0);
    // Sliding up alone commits to nothing: until the choice is made, no answer is sent and the
    // channel is kept.
    EXPECT_EQ(server->count(QStringLiteral("/answer")), 0);
    EXPECT_EQ(channel.left, 0);

    // Take the call: the channel is left and the call answered once.
    server->answer(200, answered());
    QMetaObject::invokeMethod(slide, "drag", Q_ARG(QVariant, -200.0));
    QQuickItem *take = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return shown(take = zt::findVisual(root, "take-the-call")); }, 2000));
    settle(300);
    zt::click(host.window, take);
    ASSERT_TRUE(zt::waitUntil([&] { return shown(zt::findVisual(root, "call-end")); }, 3000)) << status(root).toStdString();
    EXPECT_EQ(server->count(QStringLiteral("/answer")), 1);
    EXPECT_EQ(channel.left, 1);
    // The link's first reading brings the quality bars into a place held since the answer: the
    // controls do not move.
    settle();
    // Finds the button afresh at each reading and gives its top edge in the window. The readings
    // are compared exactly, so the smallest shift of the controls fails the test.
    const auto endTop = [&] { return zt::findVisual(root, "call-end")->mapToScene(QPointF(0, 0)).y(); };
    const qreal before = endTop();
    EXPECT_FALSE(shown(zt::findVisual(root, "call-quality-bars")));
    ASSERT_TRUE(neighbours->last());
    // Reports the media session as joined, after which the status changes from words to the
    // running clock; the colon is how the test tells the two apart.
    neighbours->last()->fireJoined();
    ASSERT_TRUE(zt::waitUntil([&] { return status(root).contains(u':'); }, 3000)) << status(root).toStdString();
    ASSERT_TRUE(zt::waitUntil([&] { return shown(zt::findVisual(root, "call-quality-bars")); }, 8000));
    settle();
    EXPECT_EQ(endTop(), before);
    shootWidths(host, QStringLiteral("call-active"));

    zt::click(host.window, zt::findVisual(root, "call-mute"));
    // Asks the call itself and not the button, so the click is shown to have reached the call
    // state.
    ASSERT_TRUE(zt::waitUntil([] { return OngoingCall::instance().muted(); }, 1000));
    shootWidths(host, QStringLiteral("call-muted"));
    // Unmutes again, so the later pictures show an ordinary call.
    zt::click(host.window, zt::findVisual(root, "call-mute"));

    // Three polls without an answer on a connected link.
    server->answer(503, R"({"error": {"code": "down"}})");
    // Several failed polls have to pass before the text changes, hence the long limit.
    ASSERT_TRUE(zt::waitUntil([&] { return status(root) == QStringLiteral("Reconnecting…"); }, 10000));
    EXPECT_FALSE(shown(zt::findVisual(root, "call-quality-bars"))) << "a good connection shown under \"Reconnecting…\"";
    // The bars are hidden but their place is kept, so the controls stay where they were.
    EXPECT_EQ(endTop(), before);
    shootWidths(host, QStringLiteral("call-reconnecting"));
    // The next poll with a state brings the clock and the bars back.
    server->answer(200, answered());
    ASSERT_TRUE(zt::waitUntil([&] { return status(root).contains(u':'); }, 5000)) << status(root).toStdString();
    ASSERT_TRUE(zt::waitUntil([&] { return shown(zt::findVisual(root, "call-quality-bars")); }, 3000));

    // Escape now steps out, keeping the call; the bar brings the same screen back, once.
    server->answer(200, answered());
    QTest::keyClick(host.window, Qt::Key_Escape);
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().depth() == 1; }, 2000));
    // The screen is gone while the call is still held, which shows that the call does not belong
    // to its screen.
    EXPECT_EQ(OngoingCall::instance().callId(), QStringLiteral("c-1"));

    // A second window with an engine of its own. It shares the router and the ongoing call with
    // the first, so a click on the bar here changes the depth that the test reads.
    auto bar = zt::hostWindow(QStringLiteral(R"(
        Column {
            anchors.fill: parent
            IncomingCallWatch { id: watch; objectName: "watch" }
            OngoingCallBar { width: parent.width; onReturnToCall: watch.returnToCall() }
        })"),
        420, 200);
    ASSERT_NE(bar.window, nullptr);
    QQuickItem *barRoot = bar.window->contentItem();
    ASSERT_TRUE(zt::waitUntil([&] { return shown(zt::findVisual(barRoot, "ongoing-call-bar")); }, 2000));
    EXPECT_EQ(zt::findVisual(barRoot, "ongoing-call-title")->property("text").toString(), QStringLiteral("Ana Maria Lopez"));
    for (int width : { 280, 420, 1100 }) {
        bar.window->resize(width, 200);
        settle(150);
        looks.saveEach(bar.window, QStringLiteral("call-bar-") + QString::number(width));
    }
    bar.window->resize(420, 200);
    settle();
    zt::click(bar.window, zt::findVisual(barRoot, "ongoing-call-return"));
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().depth() == 2; }, 2000));
    // The call screen is already on top, so a second return must leave the depth at 2.
    zt::click(bar.window, zt::findVisual(barRoot, "ongoing-call-return"));
    settle();
    EXPECT_EQ(AppRouter::instance().depth(), 2) << "never a second call screen";
    // The screen comes back as a call in progress; with incoming still true it would be opened as
    // one that waits for an answer.
    EXPECT_EQ(AppRouter::instance().top()->property("extra").toMap().value("incoming").toBool(), false);

    // Hang up from the bar: the end goes to the server and the bar goes.
    server->answer(200, stateOf("ended"));
    zt::click(bar.window, zt::findVisual(barRoot, "ongoing-call-hang-up"));
    ASSERT_TRUE(zt::waitUntil([&] { return !shown(zt::findVisual(barRoot, "ongoing-call-bar")); }, 3000));
    // The path names the call, so this also shows that the right one was ended, and just once.
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-1/end")), 1);
}

// Takes an outgoing group call from ringing to answered to over, changing just the server's reply
// between the stages.
TEST_F(CallScreenUi, CallingAGroupAndTheEnd)
{
    server->answer(200, stateOf("ringing", R"(, "is_group": true, "participants": [
        {"user_id": 1, "name": "Me", "state": "joined", "is_self": true, "is_host": true},
        {"user_id": 2, "name": "Bo Nilsson", "state": "ringing"}, {"user_id": 3, "name": "Cy", "state": "declined"}])"));
    // The pushed call says nothing of a group or its people, so what the screen shows of them must
    // come from the server's reply.
    AppRouter::instance().push(QStringLiteral("call"), {},
        QVariantMap { { "call", callJson(R"({"call_id": "c-1", "status": "ringing", "rtc_room": "room-c-1", "peer_name": "Bo Nilsson",
                                         "outgoing": true})") },
            { "incoming", false } });
    auto host = routeHost(420, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    ASSERT_TRUE(zt::waitUntil([&] { return zt::findVisual(root, "call-status-text") != nullptr; }, 3000));
    // Of the three people, one is the caller and has joined and one has declined, which leaves 1
    // ringing.
    ASSERT_TRUE(zt::waitUntil([&] { return status(root) == QStringLiteral("Ringing 1 people…"); }, 3000));
    shootWidths(host, QStringLiteral("call-calling"));

    server->answer(200, answered(R"(, "is_group": true, "on_call_count": 2, "participants": [
        {"user_id": 1, "name": "Me", "state": "joined", "is_self": true, "is_host": true},
        {"user_id": 2, "name": "Bo Nilsson", "state": "joined"}, {"user_id": 3, "name": "Cy", "state": "declined"}])"));
    ASSERT_TRUE(zt::waitUntil([&] { return shown(zt::findVisual(root, "call-participants")); }, 4000));
    EXPECT_EQ(zt::findVisual(root, "call-title")->property("text").toString(), QStringLiteral("Group call"));
    neighbours->last()->fireJoined();
    // Only the end of the text is compared, because the clock before it keeps running.
    ASSERT_TRUE(zt::waitUntil([&] { return status(root).endsWith(QStringLiteral(" · 2 on the call")); }, 3000));
    shootWidths(host, QStringLiteral("call-group"));

    server->answer(200, stateOf("declined", R"(, "outgoing": true, "decline_reason": "I am in a channel.")"));
    // A declined call reads as ended here, even with a reason in the reply.
    ASSERT_TRUE(zt::waitUntil([&] { return status(root) == QStringLiteral("Call ended"); }, 4000));
    looks.saveEach(host.window, "call-over");
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().depth() == 1; }, 3000)) << "the screen closes by itself";
}

// Puts everything that takes up height on the screen together, six people and the notice about
// leaving the channel, and checks that the controls still fit.
TEST_F(CallScreenUi, ARingingGroupCallKeepsItsAnswerInSightOnAWindowOfUsualHeight)
{
    HeldChannel channel;
    channel.registerIn(OneVoicePath::instance());
    const char *group = R"(, "is_group": true, "peer_name": "Group call", "participants": [
        {"user_id": 1, "name": "Bo Nilsson", "state": "joined", "is_host": true}, {"user_id": 2, "name": "Me", "state": "ringing", "is_self": true},
        {"user_id": 3, "name": "Cy Reyes", "state": "joined"}, {"user_id": 4, "name": "Di Okafor", "state": "ringing"},
        {"user_id": 5, "name": "Ed Lund", "state": "ringing"}, {"user_id": 6, "name": "Fay Moss", "state": "ringing"}])";
    server->answer(200, stateOf("ringing", group));
    AppRouter::instance().push(QStringLiteral("call"), {},
        QVariantMap { { "call", callJson(R"({"call_id": "c-1", "status": "ringing", "rtc_room": "room-c-1", "is_group": true,
                                         "peer_name": "Group call", "participants": [{"user_id": 1, "name": "Bo Nilsson", "state": "joined"},
                                         {"user_id": 2, "name": "Me", "state": "ringing", "is_self": true}]})") },
            { "incoming", true } });
    auto host = routeHost(420, 760);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *root = host.window->contentItem();
    ASSERT_TRUE(zt::waitUntil([&] { return shown(zt::findVisual(root, "leaving-the-channel")); }, 3000));
    // The narrow size comes last, so the picture after the loop matches the 420x760 in its name.
    for (const QSize size : { QSize(1100, 760), QSize(420, 760) }) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        host.window->resize(size);
        // The call was pushed with two people and the server names six. Measuring before the
        // longer list is in would test an easier layout.
        ASSERT_TRUE(
            zt::waitUntil([&] { return zt::findVisual(root, "call-participants")->property("participants").toList().size() == 6; }, 3000));
        settle(150);
        QQuickItem *list = zt::findVisual(root, "call-participants");
        EXPECT_TRUE(shown(list));
        EXPECT_GE(list->height(), 56.0) << "at least a row of the list stays";
        for (const char *name : { "slide-to-answer", "call-answer", "decline-with-a-reason" }) {
            QQuickItem *control = zt::findVisual(root, name);
            // Which control answers depends on the width, so the one not in use is passed over.
            if (!shown(control))
                continue;
            // The lower edge in the window's own coordinates: a control 56 high whose top is at
            // 700 ends at 756, inside a height of 760.
            const QPointF foot = control->mapToItem(root, QPointF(0, control->height()));
            EXPECT_LE(foot.y(), root->height()) << name << " lies below the fold";
        }
    }
    looks.saveEach(host.window, QStringLiteral("call-group-incoming-420x760"));
}

} // namespace
