#include "core/notifications/alert_centre.h"

#include "application/presentation/root/notice_route_follower.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/notice_route.h"
#include "core/notifications/system_notices.h"
#include "core/notifications/wake_service_client.h"

#include "channel_session_fakes.h"
#include "prefs_fixture.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

using testing::runUntilDone;

class ShownOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

class RecordingSounds final : public AlertSounds
{
public:
    void play(AlertKind kind) override { played << kind; }
    QList<AlertKind> played;
};

class FakeWindow final : public WindowPresence
{
public:
    bool windowSeen() const override { return seen; }
    bool seen = true;
};

class FakeDesktop final : public DesktopNotices
{
public:
    QCoro::Task<bool> notify(QString summary, QString, bool) override
    {
        shown << summary;
        // What happens while the notice is being shown.
        if (auto during = std::exchange(whileShowing, {}))
            co_await during();
        co_return works;
    }
    QStringList shown;
    bool works = true;
    std::function<QCoro::Task<>()> whileShowing;
};

AppAlert alert(AlertKind kind, const QString &wakeId, const QString &title = QStringLiteral("Fire drill"))
{
    AppAlert a;
    a.kind = kind;
    a.wakeId = wakeId;
    a.title = title;
    a.body = QStringLiteral("Assemble outside");
    a.channelId = QStringLiteral("ch-dispatch");
    return a;
}

// A signed-in user: the router shows what it is asked for.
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

class AlertCentreTest : public testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        centre.attach(sharedPrefs, feed);
    }
    bool raise(const AppAlert &a) { return raise(centre, a); }
    static bool raise(AlertCentre &on, const AppAlert &a) { return runUntilDone(on.raise(a)); }
    std::vector<AppToast *> toasts() const { return toastService.visibleToasts(); }

    AppNotifications toastService { std::make_unique<ShownOverlay>(), clock, nullptr };
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    SystemNotices notices { desktop };
    std::shared_ptr<RecordingSounds> sounds = std::make_shared<RecordingSounds>();
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    std::shared_ptr<SharedPrefsStorageService> sharedPrefs { &prefs, [](SharedPrefsStorageService *) {} };
    std::shared_ptr<testing::RecordingLiveFeed> feed = std::make_shared<testing::RecordingLiveFeed>();
    AlertCentre centre { toastService, notices, sounds, window };
};

LiveStateChange liveAlert(const QString &wakeId, const QString &title)
{
    LiveStateChange change;
    change.action = LiveStateAction::alertRaised;
    change.event.data = { { "kind", "broadcast" }, { "title", title }, { "wake_id", wakeId } };
    return change;
}

TEST_F(AlertCentreTest, AServerAlertIsRaisedOnceWithASoundAndAToastThatOpensTheTalkScreen)
{
    EXPECT_TRUE(raise(alert(AlertKind::channel, "41")));
    EXPECT_TRUE(raise(alert(AlertKind::channel, " 41 "))) << "the same alert from the catch-up";
    EXPECT_EQ(sounds->played, QList<AlertKind> { AlertKind::channel });
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0]->message(), QStringLiteral("Fire drill — Assemble outside"));
    EXPECT_EQ(toasts()[0]->actionLabel(), QStringLiteral("Open"));
    EXPECT_EQ(toasts()[0]->key(), QStringLiteral("alert:41"));
    toasts()[0]->runAction();
    ASSERT_TRUE(PendingNoticeRoute::instance().value().has_value());
    EXPECT_EQ(PendingNoticeRoute::instance().value()->target, NoticeTarget::talkScreen);
    EXPECT_EQ(PendingNoticeRoute::instance().value()->channel, QStringLiteral("ch-dispatch"));
    PendingNoticeRoute::instance().set(std::nullopt);
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 41) << "the cursor follows what was shown";
    EXPECT_TRUE(desktop->shown.isEmpty());
}

// "Open" opens the alert's page: the follower takes the route from the slot.
TEST_F(AlertCentreTest, OpenOnAToastOpensTheAlertsPage)
{
    AppRouter router(nullptr);
    router.setGuard(std::make_shared<OpenGuard>());
    PendingNoticeRoute pending;
    NoticeRouteFollower follower(pending, router);
    follower.start();
    for (const auto &[kind, location] : { std::pair { AlertKind::channel, "/ptt" }, std::pair { AlertKind::broadcast, "/notices" } }) {
        router.go(QStringLiteral("/"));
        pending.set(NoticeRoute::forAlert(alert(kind, {})));
        EXPECT_EQ(router.location(), QString::fromLatin1(location));
        EXPECT_FALSE(pending.value().has_value()) << "the route was taken";
    }
}

TEST_F(AlertCentreTest, WhatEachKindDoesOnScreen)
{
    raise(alert(AlertKind::message, "1"));
    raise(alert(AlertKind::call, "2"));
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_TRUE(toasts().empty());
    raise(alert(AlertKind::broadcast, "3"));
    raise(alert(AlertKind::emergency, "4", QStringLiteral("Ana needs help")));
    EXPECT_EQ(sounds->played, (QList<AlertKind> { AlertKind::broadcast, AlertKind::emergency }));
    ASSERT_EQ(toasts().size(), 2u);
    EXPECT_EQ(toasts()[1]->priority(), AppToastPriority::critical);
    EXPECT_FALSE(toasts()[1]->hasAction());
    ASSERT_EQ(centre.live().size(), 1);
    EXPECT_EQ(centre.live()[0].title, QStringLiteral("4"));
    // Without a wake id an alert comes every time; its repeats merge into one toast.
    raise(alert(AlertKind::channel, {}));
    raise(alert(AlertKind::channel, {}));
    EXPECT_EQ(sounds->played.count(AlertKind::channel), 2);
    EXPECT_EQ(toasts().back()->key(), QStringLiteral("alert:Fire drill"));
    EXPECT_EQ(toasts().back()->repeatCount(), 2) << "both came up on one toast";
}

TEST_F(AlertCentreTest, TheRecentListKeepsTwoHundredIds)
{
    for (int i = 1; i <= 201; ++i)
        raise(alert(AlertKind::call, QString::number(1000 + i)));
    EXPECT_EQ(centre.recent().size(), 200);
    EXPECT_FALSE(centre.recent().contains(QStringLiteral("1001")));
    raise(alert(AlertKind::channel, "1001"));
    EXPECT_EQ(sounds->played.size(), 1) << "the oldest id was pushed out and comes again";
}

// An unfocused window that can be seen is in the foreground: the alert sounds and shows.
TEST_F(AlertCentreTest, AnUnfocusedWindowThatCanBeSeenStillGetsTheAlert)
{
    centre.setForeground(false);
    window->seen = true;
    EXPECT_TRUE(raise(alert(AlertKind::broadcast, "7")));
    EXPECT_EQ(sounds->played.size(), 1);
    EXPECT_EQ(toasts().size(), 1u);
    EXPECT_TRUE(desktop->shown.isEmpty());
}

// With the window hidden or minimised the desktop shows the alert; what it could not show stays
// unhandled and comes again.
TEST_F(AlertCentreTest, AHiddenWindowShowsTheAlertOnTheDesktopAndOnlyAShownOneCounts)
{
    centre.setForeground(false);
    window->seen = false;
    desktop->works = false;
    EXPECT_FALSE(raise(alert(AlertKind::channel, "8")));
    EXPECT_FALSE(centre.recent().contains(QStringLiteral("8")));
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 0);
    EXPECT_TRUE(toasts().empty());
    desktop->works = true;
    EXPECT_TRUE(raise(alert(AlertKind::message, "8", QStringLiteral("Ben"))));
    EXPECT_EQ(desktop->shown, (QStringList { "Fire drill", "Ben" }));
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 8);
    EXPECT_TRUE(raise(alert(AlertKind::message, "8")));
    EXPECT_EQ(desktop->shown.size(), 2);
}

// A later alert that is shown must not carry the cursor past an earlier one that could not be:
// the next catch-up asks from below the unshown one.
TEST_F(AlertCentreTest, TheCursorNeverPassesAnAlertThatCouldNotBeShown)
{
    centre.setForeground(false);
    window->seen = false;
    EXPECT_TRUE(raise(alert(AlertKind::channel, "5")));
    desktop->works = false;
    EXPECT_FALSE(raise(alert(AlertKind::channel, "6")));
    desktop->works = true;
    EXPECT_TRUE(raise(alert(AlertKind::channel, "7")));
    EXPECT_TRUE(raise(alert(AlertKind::broadcast, "9")));
    QCoreApplication::processEvents();
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 5);
    EXPECT_TRUE(raise(alert(AlertKind::channel, "6")));
    QCoreApplication::processEvents();
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 9) << "shown at last, it frees the cursor up to the highest shown";
}

// Each account has its own numbered wake events and its own cursor: what one account handled
// moves neither the cursor nor the first-time test of another, also when the switch comes while
// a desktop notice is being shown.
TEST_F(AlertCentreTest, EachAccountKeepsItsOwnCursorAndRecentAlerts)
{
    setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
    const auto useAccount
        = [this](const QString &id) { return CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-1"), id); };
    runUntilDone(useAccount(QStringLiteral("acc-a")));
    EXPECT_TRUE(raise(alert(AlertKind::channel, "500")));
    QCoreApplication::processEvents();
    ASSERT_EQ(WakeServiceClient(prefs).lastAnswered(), 500);

    runUntilDone(useAccount(QStringLiteral("acc-b")));
    EXPECT_TRUE(raise(alert(AlertKind::channel, "20")));
    EXPECT_TRUE(raise(alert(AlertKind::channel, "500", QStringLiteral("B's own 500"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(sounds->played.size(), 3) << "the other account's alert 500 is not this one's";
    runUntilDone(useAccount(QStringLiteral("acc-c")));
    EXPECT_TRUE(raise(alert(AlertKind::channel, "20")));
    QCoreApplication::processEvents();
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 20) << "another account's alerts carried this cursor";

    // Hidden window: the account changes while the desktop shows the alert; the alert is the
    // account's it came for.
    centre.setForeground(false);
    window->seen = false;
    desktop->whileShowing = [useAccount]() -> QCoro::Task<> { co_await useAccount(QStringLiteral("acc-d")); };
    EXPECT_TRUE(raise(alert(AlertKind::channel, "30")));
    QCoreApplication::processEvents();
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 0) << "written to the account that came in meanwhile";
    runUntilDone(useAccount(QStringLiteral("acc-c")));
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 30);
}

// The server's text reaches the desktop as plain text: markup the notification server would
// draw (or a link it would open) is escaped.
TEST(FreedesktopNoticesTest, TheBodyIsPlainText)
{
    EXPECT_EQ(FreedesktopNotices::plainBody(QStringLiteral("<b>Gate</b> & <a href=\"http://x\">here</a>")),
        QStringLiteral("&lt;b&gt;Gate&lt;/b&gt; &amp; &lt;a href=&quot;http://x&quot;&gt;here&lt;/a&gt;"));
    EXPECT_EQ(FreedesktopNotices::plainBody(QStringLiteral("Use gate 2")), QStringLiteral("Use gate 2"));
}

// One person's second SOS is a new emergency; the end of one takes only that one away.
TEST_F(AlertCentreTest, ChannelEmergenciesAreKeyedBySosRequest)
{
    ChannelSos first { QStringLiteral("ch-dispatch"), QStringLiteral(" Ana "), QStringLiteral("sock-1"), QStringLiteral("sos-1") };
    centre.onChannelEmergency({ first });
    runUntilDone(centre.raise(alert(AlertKind::call, "flush")));
    centre.onChannelEmergency({ first });
    centre.onChannelEmergencyEnded({});
    ChannelSos second = first;
    second.requestId = QStringLiteral("sos-2");
    centre.onChannelEmergency({ second });
    QCoreApplication::processEvents();
    EXPECT_EQ(sounds->played, (QList<AlertKind> { AlertKind::emergency, AlertKind::emergency }));
    ASSERT_EQ(centre.live().size(), 1);
    EXPECT_EQ(centre.live()[0].wakeId, QStringLiteral("channel-sos:sos-2"));
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back()->message(), QStringLiteral("Ana needs help — Emergency on the channel"));
}

// Without its preferences and feed the centre can neither start nor raise: it says so rather
// than dropping the alert.
TEST_F(AlertCentreTest, WithNothingAttachedStartingAndRaisingThrow)
{
    AlertCentre bare { toastService, notices, sounds, window };
    EXPECT_THROW(bare.start(), StateError);
    EXPECT_FALSE(bare.isStarted());
    EXPECT_THROW(raise(bare, alert(AlertKind::channel, "5")), StateError);
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_THROW(bare.attach(sharedPrefs, nullptr), ArgumentError);
    EXPECT_THROW(bare.attach(nullptr, feed), ArgumentError);
}

// Live alerts come from the attached feed; a feed attached after the start replaces the first.
TEST_F(AlertCentreTest, LiveAlertsComeFromTheFeedAttachedLast)
{
    centre.start();
    feed->publish(liveAlert("21", "Road closed"));
    QCoreApplication::processEvents();
    EXPECT_EQ(sounds->played.size(), 1);

    auto next = std::make_shared<testing::RecordingLiveFeed>();
    centre.attach(sharedPrefs, next);
    feed->publish(liveAlert("22", "Old feed"));
    next->publish(liveAlert("23", "New feed"));
    QCoreApplication::processEvents();
    EXPECT_EQ(centre.recent(), (QStringList { "21", "23" }));
    EXPECT_EQ(WakeServiceClient(prefs).lastAnswered(), 23);
}

} // namespace
} // namespace zelmor
