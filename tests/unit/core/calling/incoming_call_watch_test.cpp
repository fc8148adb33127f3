// The incoming-call watch on virtual time against a scripted server, the real router and a
// recording desktop.
#include "core/account_scope/session_keys.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_notifications.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/incoming_call_watch.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/chat/chat_neighbours.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/notice_route.h"
#include "core/notifications/system_notices.h"

#include "active_server_fixture.h"
#include "call_fakes.h"
#include "recording_socket_holder.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

class Guard final : public RouteGuard
{
public:
    // The one answer a test changes, to show that the watch stops asking once nobody is signed in.
    bool signedIn = true;
    bool hasTrustedActiveBootstrap() const override { return true; }
    bool hasRoutableSignedInAccount() const override { return signedIn; }
    bool hasRecoverableCustomerSession() const override { return false; }
    bool isStoredGuestVisit() const override { return false; }
    bool mustChangePassword() const override { return false; }
    void clearStaleSignIn(bool) override { }
};

class Desktop final : public DesktopNotices
{
public:
    // One text for each notice, as summary, body and button labels parted by bars, so a test
    // compares the whole notice at once.
    QStringList shown;
    QList<uint> closed;
    std::function<void(QString)> press;
    QCoro::Task<bool> notify(QString, QString, bool) override { co_return true; }
    QCoro::Task<std::optional<uint>> notifyWithActions(
        QString summary, QString body, QList<QPair<QString, QString>> actions, std::function<void(QString)> pressed) override
    {
        QStringList labels;
        for (const auto &action : actions)
            labels << action.second;
        shown << summary + u'|' + body + u'|' + labels.join(u',');
        // Kept so that the test can press a button itself, long after the notice was shown.
        press = std::move(pressed);
        // Ids count up from 1, so the first notice of a test is the one closed as 1.
        co_return uint(shown.size());
    }
    void close(uint id) override { closed << id; }
};

class NoChat final : public ChatNeighbours
{
public:
    QCoro::Task<QList<ChatMessage>> history(ChatScope, bool) override { co_return {}; }
    QCoro::Task<QList<PrivateConversation>> conversations() override { co_return {}; }
    QString messagePreview(const QString &body) override { return body; }
    // Throws, so that a call notice handed to the chat by mistake is noticed instead of being
    // swallowed.
    bool takePress(const QString &) override { throw StateError(QStringLiteral("not the chat's press")); }
    void openPrivateChat(qint64, const QString &) override { }
    void openScope(ChatScope) override { }
};

class IncomingCallWatchTest : public ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
        SystemNotices::setDesktopForTests(desktop);
        // The old entry goes first, so that the chat registered here is the one found.
        sl().forget<ChatNeighbours>();
        sl().registerSingleton<ChatNeighbours>(std::make_shared<NoChat>());
        AppRouter::instance().setGuard(routeGuard);
        // Gives the router a page beneath the call, which is why an open call screen makes a depth
        // of 2.
        AppRouter::instance().go(QStringLiteral("ptt"));
        // The notifications are one shared instance, so a ring or press left by an earlier test is
        // cleared.
        CallNotifications::instance().takeDownAnyRing();
        CallNotifications::instance().clearPressed();
        // Comes last, because taking down an old ring may itself be recorded as a close.
        desktop->closed.clear();
    }
    void TearDown() override
    {
        // The watch holds plain pointers to the router, the guard and the fixture's members, so it
        // goes before the rest is taken apart.
        watch.reset();
        AppRouter::instance().go(QStringLiteral("/"));
        AppRouter::instance().setGuard(nullptr);
        SystemNotices::setDesktopForTests(nullptr);
        sl().forget<ChatNeighbours>();
        server->release();
        CustomerApiClient::instance().reset();
    }
    IncomingCallWatch &make()
    {
        IncomingCallWatch::Dependencies deps;
        deps.prefs = sharedPrefs;
        deps.router = &AppRouter::instance();
        deps.guard = &guard;
        deps.ongoing = &ongoing;
        deps.notices = &CallNotifications::instance();
        deps.clock = &clock;
        // Reads the member each time it is asked, so a test may change onScreen after the watch
        // was made.
        deps.onScreen = [this] { return onScreen; };
        // Noted by name instead of played, which lets the tests check the order of ringing and
        // stopping.
        deps.playRingtone = [this] { tones << QStringLiteral("ring"); };
        deps.stopRingtone = [this] { tones << QStringLiteral("stop"); };
        watch = std::make_unique<IncomingCallWatch>(deps);
        watch->start();
        return *watch;
    }
    // One round of asking. The clock is virtual but the answer arrives through the real event
    // loop, so after moving the clock this waits up to 2 seconds for the request and then 30 ms
    // more for its answer to be handled. Use it only where a request is expected.
    void tick()
    {
        const int before = int(server->seen.size());
        clock.advance(IncomingCallWatch::intervalMs);
        waitUntil([&] { return server->seen.size() > before; }, 2000);
        waitUntil([] { return false; }, 30);
    }

    // The fixture owns the preferences, so the deleter does nothing; a normal one would destroy an
    // object that was not made with new.
    std::shared_ptr<SharedPrefsStorageService> sharedPrefs { &prefs, [](SharedPrefsStorageService *) {} };
    std::shared_ptr<CallsServer> server = std::make_shared<CallsServer>();
    std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
    std::shared_ptr<Guard> routeGuard = std::make_shared<Guard>();
    std::shared_ptr<FakeCallNeighbours> neighbours = std::make_shared<FakeCallNeighbours>();
    CallVoiceSession voice { neighbours, prefs, clock };
    ActiveCallGuard guard;
    OneVoicePath path;
    AppNotifications toasts { std::make_unique<PresentToastOverlay>(), clock, nullptr };
    // Built from the members above it, so it has to stay below them.
    OngoingCall ongoing { sharedPrefs, voice, guard, path, toasts, clock };
    bool onScreen = true;
    QStringList tones;
    std::unique_ptr<IncomingCallWatch> watch;
};

const char *ringingC1 = R"({"data": {"call": {"call_id": "c-1", "status": "ringing", "rtc_room": "room-c-1", "peer_name": "Bo"}}})";

TEST_F(IncomingCallWatchTest, ARingingCallOpensOneScreenAndItsCloseFreesTheGuardAndTheRingtone)
{
    auto &w = make();
    server->answer(200, ringingC1);
    tick();
    // Ends the test on failure, since the lines below look inside the top page as the call screen.
    ASSERT_TRUE(w.screenOpen());
    EXPECT_EQ(AppRouter::instance().top()->property("name").toString(), QStringLiteral("call"));
    const QVariantMap extra = qobject_cast<RoutePage *>(AppRouter::instance().top())->extra().toMap();
    EXPECT_TRUE(extra.value(QStringLiteral("incoming")).toBool());
    EXPECT_EQ(extra.value(QStringLiteral("call")).toMap().value(QStringLiteral("call_id")).toString(), QStringLiteral("c-1"));
    EXPECT_EQ(tones, QStringList { QStringLiteral("ring") });
    EXPECT_TRUE(desktop->shown.isEmpty()) << "on screen the call screen is enough";

    // The screen marks the guard; while it is open nothing more is asked or opened.
    guard.ringing(QStringLiteral("c-1"));
    // Nothing may be asked here, so the clock is moved directly and the count has to stay the same
    // over three intervals.
    const auto asked = server->seen.size();
    clock.advance(IncomingCallWatch::intervalMs * 3);
    EXPECT_EQ(server->seen.size(), asked);
    EXPECT_EQ(AppRouter::instance().depth(), 2);

    // Closing the screen of a call that was never answered has to stop the ringtone and free the
    // guard, or no other call could be started.
    AppRouter::instance().pop();
    EXPECT_FALSE(w.screenOpen());
    EXPECT_EQ(tones.last(), QStringLiteral("stop"));
    EXPECT_TRUE(guard.canStartCall());

    // The same call is not opened again; another call held by the guard is not offered.
    tick();
    EXPECT_FALSE(w.screenOpen());
    // c-2 is new, so only the guard, busy with c-0, can keep its screen from opening.
    guard.connected(QStringLiteral("c-0"));
    server->answer(200, R"({"data": {"call": {"call_id": "c-2", "status": "ringing", "rtc_room": "room-c-2"}}})");
    tick();
    EXPECT_FALSE(w.screenOpen());

    // Signed out, nothing is asked.
    routeGuard->signedIn = false;
    const auto before = server->seen.size();
    clock.advance(IncomingCallWatch::intervalMs * 2);
    // A plain wait of 50 ms, which gives a stray request time to show up before the count is
    // compared.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server->seen.size(), before);
}

TEST_F(IncomingCallWatchTest, OutOfSightTheDesktopRingsAndItsAnswerReachesTheScreen)
{
    // Set before the watch starts, so that the first round already finds the app out of sight.
    onScreen = false;
    auto &w = make();
    server->answer(200, ringingC1);
    tick();
    ASSERT_TRUE(w.screenOpen());
    // "Bo" is the peer name from the server's answer. The screen is opened as well, so the notice
    // comes in addition to it.
    ASSERT_EQ(desktop->shown, QStringList { QStringLiteral("Incoming call|Bo|Answer,Decline") });

    // The composition hands pressed call notices to the calls; without that a press is an error.
    EXPECT_THROW(
        noticeWasPressed(NoticeResponse { QStringLiteral("c-1"), QStringLiteral("answer") }, *sl().get<ChatNeighbours>()), StateError);
    // Has to follow the check above, which relies on presses still going to the chat.
    takeCallNoticePressesWith(&CallNotifications::takeResponse);
    // A press carries the action's key, "answer", and not its label.
    desktop->press(QStringLiteral("answer"));
    ASSERT_TRUE(CallNotifications::instance().pressed());
    EXPECT_EQ(*CallNotifications::instance().pressed(), (CallNoticePress { CallNoticeAction::answer, QStringLiteral("c-1") }));

    // The call stops ringing: the notice is taken down.
    AppRouter::instance().pop();
    // Null means that no call is ringing, which is what lets the watch close the notice.
    server->answer(200, R"({"data": {"call": null}})");
    tick();
    EXPECT_EQ(desktop->closed, QList<uint> { 1 });
    EXPECT_FALSE(CallNotifications::instance().ringingCallId());
}

TEST_F(IncomingCallWatchTest, TheBarReturnsToTheCallOnce)
{
    auto &w = make();
    EXPECT_FALSE(w.returnToCall()) << "no call in progress";
    CallState call;
    // Filled in by hand as an answered call with a room, so no round of asking is needed before it
    // counts as in progress.
    call.callId = QStringLiteral("c-5");
    call.status = QStringLiteral("answered");
    call.rtcRoom = QStringLiteral("room-c-5");
    ongoing.began(call);
    EXPECT_TRUE(w.returnToCall());
    // The screen opened by the first return is still there, so the second has to be refused.
    EXPECT_FALSE(w.returnToCall()) << "never a second call screen";
    EXPECT_EQ(AppRouter::instance().depth(), 2);
    // The screen must not treat a call that is already running as one to be answered.
    EXPECT_FALSE(qobject_cast<RoutePage *>(AppRouter::instance().top())->extra().toMap().value(QStringLiteral("incoming")).toBool());
    AppRouter::instance().pop();
    // The opposite of a ringing call, whose guard is freed with its screen: here the voice goes
    // on, and a second call has to stay barred.
    EXPECT_EQ(guard.busy(), CallBusyState::inCall) << "a call in progress keeps the guard when its screen closes";
    server->answer(200, R"({"data": {"call_id": "c-5", "status": "ended"}})");
    // Ends the call, so that none is still in progress when the fixture is taken down.
    runUntilDone(ongoing.hangUp());
}

} // namespace
