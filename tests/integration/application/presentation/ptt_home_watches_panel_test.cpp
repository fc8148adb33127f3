// The signed-in frame's background watches against the simulated panel: the real account
// repository, session renewal, router and toasts, on virtual time for the polls.
#include "ptt_home_watches_panel.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

TEST_F(HomeWatchesOnPanel, WithoutCallAnswerOnlyTheSessionWatchAsksTheCallEndpoint)
{
    // Something to find if the call and invitation watches did run.
    runUntilDone(PanelFixture::control("POST", "/calls/ring", QJsonObject { { "from", "field.agent" }, { "to", "operator" } }));
    auto &w = make();
    w.start(false);
    EXPECT_FALSE(w.answeringCalls());
    for (int second = 0; second < 60; ++second) {
        clock.advance(1000);
        settle(50);
    }
    settle(500);
    // The session watch's check goes to the same endpoint, at most once every 15 s (each check
    // waits 15 s after the previous answer); a 3 s watch would have asked about 20 times.
    const int asked = countRequests(kIncoming);
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, 4);
    EXPECT_EQ(countRequests(QStringLiteral("/channel-invites/")), 0);
    EXPECT_EQ(top(), QStringLiteral("ptt")) << "no call screen";
    EXPECT_GE(countRequests(QStringLiteral("/chat/unread")), 4) << "the unread watch runs regardless (8 s)";
}

TEST_F(HomeWatchesOnPanel, TheUnreadWatchFollowsTheServerEveryEightSeconds)
{
    auto &w = make();
    QSignalSpy changes(&w, &PttHomeWatchesController::hasUnreadChatChanged);
    w.start(false);
    // One refresh at once, and nothing unread yet.
    ASSERT_TRUE(waitUntil([] { return countRequests(QStringLiteral("/chat/unread")) == 1; }, 5000));
    settle(200);
    EXPECT_FALSE(w.hasUnreadChat());

    runUntilDone(PanelFixture::control(
        "POST", "/chat/unread", QJsonObject { { "login", "operator" }, { "unread", QJsonObject { { "private", 2 } } } }));
    clock.advance(PttHomeWatchesController::unreadIntervalMs - 1);
    settle(300);
    EXPECT_FALSE(w.hasUnreadChat()) << "not before 8 s";
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return w.hasUnreadChat(); }, 5000));

    runUntilDone(PanelFixture::control(
        "POST", "/chat/unread", QJsonObject { { "login", "operator" }, { "unread", QJsonObject { { "private", 0 } } } }));
    clock.advance(PttHomeWatchesController::unreadIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return !w.hasUnreadChat(); }, 5000));
    EXPECT_EQ(changes.count(), 2);

    // Stopped with the frame: no more refreshes.
    w.stop();
    const int asked = countRequests(QStringLiteral("/chat/unread"));
    clock.advance(PttHomeWatchesController::unreadIntervalMs * 3);
    settle(300);
    EXPECT_EQ(countRequests(QStringLiteral("/chat/unread")), asked);
}

struct SessionCase
{
    const char *name;
    const char *authMode;
    QList<int> incomingAnswers; // 401, or 0 for the panel's own answer
    bool signedOut;
};

TEST_F(HomeWatchesOnPanel, ThreeRefusalsInARowSignALoggedInUserOutOnceNeverAGuest)
{
    const SessionCase cases[] = {
        { "three 401s, a fourth", "logged_in", { 401, 401, 401, 401 }, true },
        { "a success between", "logged_in", { 401, 401, 0, 401, 401 }, false },
        { "a guest", "guest", { 401, 401, 401, 401 }, false },
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.name);
        runUntilDone(PanelFixture::control("DELETE", "/next"));
        signIn("operator", "operator-pass-1");
        runUntilDone(prefs->setStringValue(SessionKeys::authMode, QString::fromLatin1(c.authMode)));
        router.go(QStringLiteral("/ptt"));
        shownToasts.clear();
        socket->events.clear();
        // The renewal gets no decision (a refused one clears the sign-in at once, before any
        // count): the 401 stands and the session is kept.
        refuseNext(kRefresh, 503, 20);
        auto &w = make();
        w.start(false);
        const bool guest = QLatin1String(c.authMode) != QLatin1String("logged_in");
        const int before = countRequests(kIncoming);
        int asked = before;
        for (int answer : c.incomingAnswers) {
            if (answer)
                refuseNext(kIncoming, answer, 1);
            clock.advance(PttHomeWatchesController::sessionIntervalMs);
            if (!guest && !w.signedOut()) {
                ASSERT_TRUE(waitUntil([&] { return countRequests(kIncoming) == asked + 1; }, 5000)) << requestPaths().toStdString();
            }
            settle(300);
            asked = countRequests(kIncoming);
        }
        // The last refusal's handling (its renewal attempt, then the sign-out) may outlast the
        // settling on a loaded machine: the outcome is waited for, not assumed.
        if (c.signedOut) {
            EXPECT_TRUE(waitUntil([&] { return w.signedOut() && top() == QLatin1String("entry"); }, 10000));
        }
        EXPECT_EQ(w.signedOut(), c.signedOut);
        EXPECT_EQ(toastsWith(PttHomeWatchesController::signedOutText), c.signedOut ? 1 : 0);
        EXPECT_EQ(top(), c.signedOut ? QStringLiteral("entry") : QStringLiteral("ptt"));
        EXPECT_EQ(prefs->getStringValue(SessionKeys::authMode).has_value(), !c.signedOut);
        EXPECT_EQ(prefs->getBoolValue(SessionKeys::isUserLogin), !c.signedOut);
        EXPECT_EQ(CustomerAccountScope::activeAccountId(*prefs).has_value(), !c.signedOut);
        EXPECT_EQ(socket->events.count(QStringLiteral("Leave")), c.signedOut ? 1 : 0);
        if (guest) {
            EXPECT_EQ(countRequests(kIncoming), before) << "a guest's session is never asked about";
        }
        if (c.signedOut) {
            // The fourth refusal (already answered above) changed nothing, nor do later ticks.
            clock.advance(PttHomeWatchesController::sessionIntervalMs * 2);
            settle(300);
            EXPECT_EQ(countRequests(kIncoming), asked);
            EXPECT_EQ(toastsWith(PttHomeWatchesController::signedOutText), 1);
        }
        watches.reset();
    }
}

TEST_F(HomeWatchesOnPanel, ARingingCallOpensTheCallScreenOncePerIdAndRingsOnlyOnScreen)
{
    for (bool seen : { true, false }) {
        SCOPED_TRACE(seen ? "on screen" : "out of sight");
        onScreen = seen;
        tones.clear();
        router.go(QStringLiteral("/ptt"));
        ringingId
            = runUntilDone(PanelFixture::control("POST", "/calls/ring", QJsonObject { { "from", "field.agent" }, { "to", "operator" } }))
                  .toObject()
                  .value("call_id")
                  .toString();
        ASSERT_FALSE(ringingId.isEmpty());
        auto &w = make();
        w.start(true);
        // First check at once.
        ASSERT_TRUE(waitUntil([&] { return top() == QStringLiteral("call"); }, 5000));
        EXPECT_TRUE(w.callScreenOpen());
        EXPECT_EQ(router.top()->property("extra").toMap().value("call").toMap().value("call_id").toString(), ringingId);
        EXPECT_EQ(tones, seen ? QStringList { "ring" } : QStringList {});
        // While the screen is up nothing is asked; after it closes the same call still ringing
        // does not open it again.
        const int asked = countRequests(kIncoming);
        clock.advance(IncomingCallWatch::intervalMs * 3);
        settle(300);
        EXPECT_EQ(countRequests(kIncoming), asked);
        router.pop();
        EXPECT_FALSE(w.callScreenOpen());
        for (int i = 0; i < 3; ++i) {
            clock.advance(IncomingCallWatch::intervalMs);
            ASSERT_TRUE(waitUntil([&] { return countRequests(kIncoming) > asked + i; }, 5000));
        }
        settle(300);
        EXPECT_EQ(top(), QStringLiteral("ptt"));
        runUntilDone(PanelFixture::control(
            "POST", QStringLiteral("/calls/%1/peer").arg(ringingId), QJsonObject { { "login", "field.agent" }, { "action", "end" } }));
        ActiveCallGuard::instance().ended(ringingId);
        watches.reset();
    }
}

TEST_F(HomeWatchesOnPanel, APendingInvitationOpensItsScreenAndItsOutcomeIsAnnouncedOncePerFrame)
{
    ChannelInvitesService invites(*prefs);
    const auto sent = runUntilDone(invites.invite(QStringLiteral("ch-dispatch"), visitorId));
    ASSERT_TRUE(sent.invite);

    signIn("visitor", "visitor-pass-1");
    router.go(QStringLiteral("/ptt"));
    auto &w = make();
    w.start(true);
    ASSERT_TRUE(waitUntil([&] { return top() == QStringLiteral("channel_invite"); }, 5000));
    EXPECT_EQ(router.top()->property("extra").toMap().value("invitation_id").toLongLong(), sent.invite->invitationId);
    ASSERT_TRUE(runUntilDone(invites.decline(sent.invite->invitationId, QStringLiteral("  on a break  "))));
    router.pop();
    watches.reset();

    // The inviter's frame tells how it ended, once, however many ticks see it.
    signIn("operator", "operator-pass-1");
    router.go(QStringLiteral("/ptt"));
    const QString line = QStringLiteral("Vic Visitor said no: on a break");
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        shownToasts.clear();
        // The toast layer has let earlier cards go, so a repeat would show as a new card.
        toasts.clear();
        auto &inviter = make();
        inviter.start(true);
        ASSERT_TRUE(waitUntil([&] { return toastsWith(line) == 1; }, 5000)) << shownToasts.join(" | ").toStdString();
        for (int tick = 0; tick < 3; ++tick) {
            const int asked = countRequests(QStringLiteral("/channel-invites/sent"));
            toasts.clear();
            clock.advance(ChannelInviteWatch::intervalMs);
            ASSERT_TRUE(waitUntil([&] { return countRequests(QStringLiteral("/channel-invites/sent")) > asked; }, 5000));
        }
        settle(300);
        EXPECT_EQ(toastsWith(line), 1) << "announced once per frame; a new frame announces it again";
        EXPECT_EQ(top(), QStringLiteral("ptt"));
        watches.reset();
    }
}

TEST_F(HomeWatchesOnPanel, AnInvitationThatArrivedOutOfSightIsOpenedBackOnScreenWhileStillPending)
{
    enum class Back { stateChange, nextTick };
    for (Back back : { Back::stateChange, Back::nextTick }) {
        SCOPED_TRACE(back == Back::stateChange ? "state change" : "next tick");
        signIn("operator", "operator-pass-1");
        ChannelInvitesService invites(*prefs);
        const auto sent = runUntilDone(invites.invite(QStringLiteral("ch-dispatch"), visitorId));
        ASSERT_TRUE(sent.invite);
        signIn("visitor", "visitor-pass-1");
        router.go(QStringLiteral("/ptt"));
        onScreen = false;
        auto &w = make();
        w.start(true);
        ASSERT_TRUE(waitUntil([&] { return w.invites().undeliveredId() == sent.invite->invitationId; }, 5000));
        EXPECT_EQ(top(), QStringLiteral("ptt")) << "out of sight it goes to the system notice";

        const int asked = countRequests(QStringLiteral("/channel-invites/incoming"));
        onScreen = true;
        if (back == Back::stateChange)
            w.invites().onScreenMayHaveChanged();
        else
            clock.advance(ChannelInviteWatch::intervalMs);
        ASSERT_TRUE(waitUntil([&] { return top() == QStringLiteral("channel_invite"); }, 5000));
        EXPECT_GT(countRequests(QStringLiteral("/channel-invites/incoming")), asked) << "asked again before opening";
        EXPECT_EQ(router.top()->property("extra").toMap().value("invitation_id").toLongLong(), sent.invite->invitationId);
        EXPECT_EQ(w.invites().undeliveredId(), 0);
        runUntilDone(invites.decline(sent.invite->invitationId));
        router.pop();
        watches.reset();
    }

    // Answered elsewhere meanwhile: back on screen nothing opens.
    signIn("operator", "operator-pass-1");
    ChannelInvitesService invites(*prefs);
    const auto sent = runUntilDone(invites.invite(QStringLiteral("ch-dispatch"), visitorId));
    ASSERT_TRUE(sent.invite);
    signIn("visitor", "visitor-pass-1");
    router.go(QStringLiteral("/ptt"));
    onScreen = false;
    auto &w = make();
    w.start(true);
    ASSERT_TRUE(waitUntil([&] { return w.invites().undeliveredId() == sent.invite->invitationId; }, 5000));
    runUntilDone(invites.decline(sent.invite->invitationId));
    onScreen = true;
    w.invites().onScreenMayHaveChanged();
    ASSERT_TRUE(waitUntil([&] { return w.invites().undeliveredId() == 0; }, 5000));
    settle(300);
    EXPECT_EQ(top(), QStringLiteral("ptt"));
}

// The frame's QML piece on the production services: the watches start only when the frame says
// so, read call_answer then, and open what they find over the frame.
TEST_F(HomeWatchesOnPanel, TheFramePieceStartsTheWatchesItWasToldTo)
{
    ringingId = runUntilDone(PanelFixture::control("POST", "/calls/ring", QJsonObject { { "from", "field.agent" }, { "to", "operator" } }))
                    .toObject()
                    .value("call_id")
                    .toString();
    AppRouter::instance().setGuard(std::make_shared<StoredRouteGuard>(*prefs));
    AppRouter::instance().go(QStringLiteral("/ptt"));
    auto host = zelmor::testing::hostWindow(QStringLiteral("PttHomeWatches { id: watches; objectName: \"watches\" }"));
    ASSERT_NE(host.window, nullptr);
    QObject *watches = host.findObject(QStringLiteral("watches"));
    ASSERT_NE(watches, nullptr);
    settle(500);
    EXPECT_EQ(countRequests(kIncoming), 0) << "nothing before start()";
    EXPECT_EQ(AppRouter::instance().top()->property("name").toString(), QStringLiteral("ptt"));

    watches->setProperty("callAnswer", true);
    QMetaObject::invokeMethod(watches, "start");
    ASSERT_TRUE(waitUntil([] { return AppRouter::instance().top()->property("name").toString() == QStringLiteral("call"); }, 5000));
    EXPECT_TRUE(watches->property("callScreenOpen").toBool());
    // A later change of the capability changes nothing for this frame.
    watches->setProperty("callAnswer", false);
    EXPECT_TRUE(watches->property("controller").value<QObject *>()->property("answeringCalls").toBool());
    QMetaObject::invokeMethod(watches, "stop");
    AppRouter::instance().go(QStringLiteral("/"));
    AppRouter::instance().setGuard(nullptr);
}

} // namespace
