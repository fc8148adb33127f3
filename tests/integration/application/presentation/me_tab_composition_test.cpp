// The Me tab in the real program against the simulated panel: signing out with one account, with
// others signed in, with a stalled presence report; adding, switching and removing accounts.
#include "signed_in_app_fixture.h"

#include "app_entry.h"
#include "application/domain/repositories/account_repository.h"
#include "application/presentation/screens/ptt/me_tab_accounts.h"
#include "application/presentation/screens/ptt/me_tab_controller.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "composition/injection.h"
#include "core/account/account_local_data_source.h"
#include "core/account/my_account.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/calling/call_history_cache.h"
#include "core/di/service_locator.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/theme/app_theme_controller.h"
#include "trust/trust.h"

#include "bench_figures.h"
#include "panel_fixture.h"
#include "recording_socket_holder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest/QTest>

#include <cstdio>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;
using zt::type;

namespace {

// Full path as the panel logs it. It serves both to find presence reports in the log and to pick
// the report that is made to stall.
const QString presencePath = QStringLiteral("/api/customer/v1/presence/here");

// Adds account lookups and the sign-out presses to the signed-in program fixture. The tests sign
// in first, then start the window, and drive the page through its named items. They judge the
// outcome by the route, the stored keys and the panel's own log, because a sign-out has to agree
// in those places.
class MeTabComposition : public zt::SignedInAppTest
{
protected:
    // Creation times a second apart: "the newest" is then plain to see.
    void signIn(const QString &login, const QString &password)
    {
        SignedInAppTest::signIn(login, password);
        QTest::qWait(1100);
    }

    // Hides the base version, so pictures taken through it from these tests carry the page's
    // prefix.
    void shoot(const QString &name) { SignedInAppTest::shoot(QStringLiteral("me-tab-") + name); }

    // An empty string stands for "no active account", which lets the tests compare ids without
    // unpacking an optional.
    static QString activeId() { return CustomerAccountScope::activeAccountId(prefs()).value_or(QString()); }
    // Finds an account by its display name, since ids are made at run time. An empty result means
    // that no such account is listed, which the removal test uses as its proof.
    static QString idOf(const QString &name)
    {
        for (const auto &account : zt::runUntilDone(sl().get<AccountRepository>()->getAccounts()))
            if (account.displayName == name)
                return account.id;
        return {};
    }
    // Presses "Sign out" and confirms.
    void signOutConfirmed()
    {
        // The assertions in this helper leave the helper and not the calling test, so callers go
        // on to wait for the result of the sign-out themselves.
        QQuickItem *button = waitFor(QStringLiteral("me-sign-out"));
        ASSERT_NE(button, nullptr);
        // The button is last on the page: scrolled into view as a user would.
        if (QQuickItem *scroller = visible(QStringLiteral("me-scroll"))) {
            // The furthest scroll position is the content height less the visible height: 1400 of
            // content in a view of 800 gives 600. A page shorter than the view gives a negative
            // number, which is held at 0.
            const double end = scroller->property("contentHeight").toDouble() - scroller->height();
            scroller->setProperty("contentY", std::max(0.0, end));
            // Lets the scrolled layout settle, so the click is aimed at where the button now is.
            QTest::qWait(100);
        }
        zt::click(window.window, button);
        QQuickItem *confirm = waitFor(QStringLiteral("sign-out-confirm-button"));
        ASSERT_NE(confirm, nullptr);
        zt::saveScreenshot(window.window, QStringLiteral("me-tab-sign-out-dialog"));
        zt::click(window.window, confirm);
    }
};

// Looks at the page in its various states first and signs out last, since signing out takes away
// the account those checks need.
TEST_F(MeTabComposition, TheOnlyAccountSignsOutToServerSetup)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->name(), QStringLiteral("Olive Operator"));
    EXPECT_EQ(me->roleLabel(), QStringLiteral("Operator"));
    EXPECT_TRUE(me->loggedIn());
    EXPECT_TRUE(me->accounts().isEmpty()) << "one account: no list";
    ASSERT_NE(visible(QStringLiteral("me-add-account")), nullptr);
    ASSERT_NE(visible(QStringLiteral("me-rank-ring")), nullptr) << "rank 3";
    shoot(QStringLiteral("ranked-operator"));
    // Waiting and hidden pictures, then the same frame as a guest would see it.
    MyAccount::instance().heard(prefs(),
        { { QStringLiteral("picture_waiting"), true }, { QStringLiteral("bio_waiting"), true }, { QStringLiteral("picture_hidden"), true },
            { QStringLiteral("bio"), QStringLiteral("On the night shift this week.") } });
    ASSERT_TRUE(
        zt::waitUntil([this] { return visible(QStringLiteral("me-picture-hidden")) && visible(QStringLiteral("me-review-note")); }, 3000));
    EXPECT_EQ(me->reviewNote(), QStringLiteral("Your picture and what you wrote are with an operator"));
    shoot(QStringLiteral("review-notes"));
    zt::runUntilDone(MyAccount::instance().clear(prefs()));
    zt::runUntilDone(prefs().setStringValue(SessionKeys::authMode, QStringLiteral("guest")));
    zt::runUntilDone(prefs().removeKey(QStringLiteral("display_name")));
    // The stored keys were changed behind the controller's back. Rebuilding makes it read them
    // again before the guest's name and pill are checked.
    me->rebuild();
    EXPECT_EQ(me->name(), QStringLiteral("Guest"));
    ASSERT_NE(visible(QStringLiteral("me-guest-pill")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("me-rank-ring")), nullptr);
    shoot(QStringLiteral("guest"));
    // Puts the sign-in mode back, so what follows is the sign-out of an account and not of a
    // guest.
    zt::runUntilDone(prefs().setStringValue(SessionKeys::authMode, QStringLiteral("logged_in")));

    // The live link and the heartbeat must be running now. Otherwise finding them stopped after
    // the sign-out would prove nothing.
    ASSERT_TRUE(AccountLiveLink::instance().isStarted());
    ASSERT_TRUE(zt::waitUntil([] { return PresenceHeartbeat::instance().isTicking(); }, 5000)) << "on screen, the heartbeat ticks";
    // Marks the place in the panel's log, so the counts below leave out the requests from starting
    // up and browsing the page.
    const qint64 since = lastSeq();
    signOutConfirmed();
    ASSERT_TRUE(zt::waitUntil([] { return QUrl(AppRouter::instance().location()).path() == QLatin1String("/server_setup"); }, 15000));
    EXPECT_TRUE(toastShown(MeTabController::signedOut));
    // What ran for the account ends with it.
    EXPECT_FALSE(PresenceHeartbeat::instance().isTicking());
    EXPECT_FALSE(AccountLiveLink::instance().isStarted());
    EXPECT_FALSE(AccountLiveLink::instance().hasSocket());
    EXPECT_FALSE(prefs().getStringValue(SessionKeys::authMode));
    // The fallback passed is true, so a false result means that false is really stored. A missing
    // key would fail this check.
    EXPECT_FALSE(prefs().getBoolValue(SessionKeys::isUserLogin, true));
    EXPECT_TRUE(activeId().isEmpty());
    zt::saveScreenshot(window.window, QStringLiteral("me-tab-signed-out"));

    int logouts = 0;
    int away = 0;
    // Collects path and body of the logged requests purely for the failure message at the end,
    // which is cut to 3000 characters.
    QStringList seen;
    for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog(since))) {
        const QJsonObject e = entry.toObject();
        const QString path = e.value(QStringLiteral("path")).toString();
        seen << path + QLatin1Char(' ')
                + QString::fromUtf8(QJsonDocument(e.value(QStringLiteral("json")).toObject()).toJson(QJsonDocument::Compact));
        if (path.endsWith(QLatin1String("/auth/logout")))
            ++logouts;
        // The equality test counts reports sent after the mark, whatever they say. What the last
        // one said is read from the panel's state below.
        if (path == presencePath)
            ++away;
    }
    EXPECT_EQ(logouts, 1);
    const QJsonObject presence = zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("presence")).toObject();
    // The first entry is taken without a further check, so the object must not be empty.
    ASSERT_FALSE(presence.isEmpty());
    EXPECT_EQ(presence.begin()->toObject().value(QStringLiteral("on_screen")), false)
        << "the last presence report said the app is off screen";
    EXPECT_GE(away, 1) << "presence reports after the press\n" << seen.join(QLatin1Char('\n')).left(3000).toStdString();
}

// Two accounts: the list with host labels, "Add account", a switch and a removal.
TEST_F(MeTabComposition, TwoAccountsAreListedSwitchedAndRemoved)
{
    // The order of sign-ins matters: the second one becomes the active account, and the tests
    // below start from there.
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    signIn(QStringLiteral("chief"), QStringLiteral("chief-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    const QString operatorId = idOf(QStringLiteral("Olive Operator"));
    const QString chiefId = idOf(QStringLiteral("Cora Chief"));
    ASSERT_FALSE(operatorId.isEmpty());
    ASSERT_EQ(activeId(), chiefId) << "the last sign-in is active";

    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    ASSERT_EQ(me->accounts().size(), 2);
    const QString host = PanelFixture::info().customerDomain;
    for (const QVariant &row : me->accounts()) {
        const QVariantMap r = row.toMap();
        // The panel's domain may carry a port. Parsing it as a URL leaves the bare host, so
        // "name:8443" is looked for as "name" in the row's label.
        EXPECT_TRUE(r.value(QStringLiteral("connection")).toString().contains(QUrl(QStringLiteral("https://") + host).host()))
            << r.value(QStringLiteral("connection")).toString().toStdString();
        // Compares the flag in both directions: the chief's row must be marked and the operator's
        // must not be.
        EXPECT_EQ(r.value(QStringLiteral("active")).toBool(), r.value(QStringLiteral("id")).toString() == chiefId);
    }
    EXPECT_EQ(me->teamLabel(), QStringLiteral("Command")) << "ranked on a team";
    ASSERT_NE(visible(QStringLiteral("me-team-rank-badge")), nullptr);
    shoot(QStringLiteral("two-accounts"));

    // "Add account" goes to server setup with add=1, which the router allows a signed-in user.
    zt::click(window.window, waitFor(QStringLiteral("me-add-account")));
    ASSERT_TRUE(zt::waitUntil([] { return QUrl(AppRouter::instance().location()).path() == QLatin1String("/server_setup"); }, 8000));
    // The path and the query are checked apart, because the location holds both in one string.
    EXPECT_EQ(QUrlQuery(QUrl(AppRouter::instance().location())).queryItemValue(QStringLiteral("add")), QStringLiteral("1"));
    AppRouter::instance().go(QStringLiteral("ptt"));
    ASSERT_TRUE(zt::waitUntil([] { return QUrl(AppRouter::instance().location()).path() == QLatin1String("/ptt"); }, 8000));

    // A tap on the other row switches: "entry", then that account's talk tab.
    me = openMeTab();
    // The page was left for server setup in between, so the controller is looked up again and the
    // earlier pointer is not used.
    ASSERT_NE(me, nullptr);
    int other = -1;
    // Rows are named by their position in the list, so the inactive account's index is needed to
    // find the item to press.
    for (int i = 0; i < me->accounts().size(); ++i)
        if (!me->accounts().at(i).toMap().value(QStringLiteral("active")).toBool())
            other = i;
    ASSERT_GE(other, 0);
    zt::click(window.window, waitFor(QStringLiteral("me-account-row-%1").arg(other)));
    // The active id is waited for before the page. The talk route alone would not do, as it is
    // also the route the switch starts from.
    ASSERT_TRUE(zt::waitUntil([&] { return activeId() == operatorId; }, 10000));
    ASSERT_TRUE(zt::waitUntil(
        [this] {
            // Looked up anew on each poll, since passing through the entry route may replace the
            // frame. The wait ends when the route, the selected tab and the talk screen agree.
            auto *frame = window.window->findChild<PttHomeShellState *>();
            return QUrl(AppRouter::instance().location()).path() == QLatin1String("/ptt") && frame
                && frame->selectedTab() == PttHomeShellState::talkTab && visible(QStringLiteral("talk-screen"));
        },
        15000));
    EXPECT_EQ(prefs().getStringValue(SessionKeys::authMode), QStringLiteral("logged_in"));
    // The account's name is polled, as it can arrive after the talk screen is already showing.
    EXPECT_TRUE(zt::waitUntil([] { return MyAccount::instance().displayName() == QLatin1String("Olive Operator"); }, 8000));

    // Remove the other account (now the chief): asked first, then gone from the list and the store.
    me = openMeTab();
    ASSERT_NE(me, nullptr);
    ASSERT_EQ(me->accounts().size(), 2);
    // After the switch the inactive row is the chief's, so the index is worked out again and may
    // differ from the one pressed before.
    for (int i = 0; i < me->accounts().size(); ++i)
        if (!me->accounts().at(i).toMap().value(QStringLiteral("active")).toBool())
            other = i;
    zt::click(window.window, waitFor(QStringLiteral("me-account-remove-%1").arg(other)));
    QQuickItem *cancel = waitFor(QStringLiteral("me-remove-cancel"));
    ASSERT_NE(cancel, nullptr);
    zt::saveScreenshot(window.window, QStringLiteral("me-tab-remove-dialog"));
    zt::click(window.window, cancel);
    // There is no event to wait for when nothing should happen. The pause gives an unwanted
    // removal time to show up before the list is counted.
    QTest::qWait(400);
    EXPECT_EQ(me->accounts().size(), 2) << "\"Cancel\" changes nothing";
    zt::click(window.window, waitFor(QStringLiteral("me-account-remove-%1").arg(other)));
    zt::click(window.window, waitFor(QStringLiteral("me-remove-confirm")));
    // An empty list means one account is left, not none: the page lists accounts when there are at
    // least two, as the first test checks.
    EXPECT_TRUE(zt::waitUntil([me] { return me->accounts().isEmpty(); }, 8000));
    EXPECT_TRUE(idOf(QStringLiteral("Cora Chief")).isEmpty()) << "gone from the repository";
    // Removing the inactive account must not disturb the one in use.
    EXPECT_EQ(activeId(), operatorId);
}

// The sign-ins run operator, crew, chief, with the chief active. When the chief leaves, the crew
// member is the newer of the two remaining, so picking the first one in order of sign-in would
// give the operator and fail.
TEST_F(MeTabComposition, SigningOutHandsOverToTheNewestOtherAccount)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    signIn(QStringLiteral("crew.one"), QStringLiteral("crew-pass-1"));
    signIn(QStringLiteral("chief"), QStringLiteral("chief-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // Looked up before the sign-out, so the expected id does not depend on what the hand-over does
    // to the list.
    const QString crewId = idOf(QStringLiteral("Cal Crew"));
    ASSERT_EQ(activeId(), idOf(QStringLiteral("Cora Chief")));
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    signOutConfirmed();
    ASSERT_TRUE(zt::waitUntil([&] { return activeId() == crewId; }, 15000)) << "the newest of the two others";
    ASSERT_TRUE(zt::waitUntil([] { return QUrl(AppRouter::instance().location()).path() == QLatin1String("/ptt"); }, 15000));
    EXPECT_EQ(prefs().getStringValue(SessionKeys::authMode), QStringLiteral("logged_in"));
    // The hand-over must leave a complete sign-in behind: mode and flag are stored for the next
    // account, not just its id.
    EXPECT_TRUE(prefs().getBoolValue(SessionKeys::isUserLogin));
    EXPECT_TRUE(toastShown(MeTabController::signedOut));
    // The chief keeps no session here.
    const auto accounts = zt::runUntilDone(sl().get<AccountRepository>()->getAccounts());
    auto holder = std::make_shared<MeTabAccounts>(MeTabAccounts::productionDependencies());
    for (const auto &account : accounts) {
        if (account.displayName == QLatin1String("Cora Chief")) {
            EXPECT_FALSE(zt::runUntilDone(holder->hasSavedSession(account)));
        }
    }
}

// Shows that a server which never answers cannot keep someone signed in. The sign-out gives up on
// the report, clears the local session anyway and tells the user that the server was not reached.
TEST_F(MeTabComposition, AStalledPresenceReportEndsAfterTwelveSeconds)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    ASSERT_NE(openMeTab(), nullptr);
    // Makes the panel hold a matching presence report without an answer. It is queued once the
    // program is up, shortly before the sign-out that is to run into it.
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/next"),
        QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", presencePath } } }, { "stall", true } }));
    // This account's calls, as the history screen left them in memory.
    CallLogEntry call;
    // One entry is enough: the history must hold something, or finding it empty afterwards would
    // say nothing about the sign-out clearing it.
    call.callId = QStringLiteral("c-1");
    CallHistoryCache::instance().write({ call });
    QElapsedTimer took;
    // Started before the button is pressed, so the measured time also includes opening and
    // confirming the dialog.
    took.start();
    signOutConfirmed();
    ASSERT_NE(waitFor(QStringLiteral("holding-card"), 10000), nullptr) << "the holding card covers the app meanwhile";
    shoot(QStringLiteral("holding"));
    ASSERT_TRUE(zt::waitUntil([] { return QUrl(AppRouter::instance().location()).path() == QLatin1String("/server_setup"); }, 20000));
    // Half a second is allowed below the twelve. The upper bound is the 20-second wait above,
    // which fails the test if the sign-out never gives up.
    EXPECT_GE(took.elapsed(), 11500);
    // The name of the step that did not finish is stored, so it can still be read after the
    // sign-out.
    EXPECT_EQ(prefs().getStringValue(MeTabAccounts::hungAtKey), QStringLiteral("saying goodbye"));
    EXPECT_FALSE(prefs().getStringValue(SessionKeys::authMode));
    EXPECT_FALSE(prefs().getBoolValue(SessionKeys::isUserLogin, true));
    // A different message from the one shown when the server answered, as in the first test.
    EXPECT_TRUE(toastShown(MeTabController::signedOutUnreachable));
    EXPECT_TRUE(CallHistoryCache::instance().entries().isEmpty()) << "the calls went with the first step";
    // The stall ends (the panel drops it); the chain given up does nothing more.
    zt::runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
    // Once the held report is let go, the abandoned steps could wake up. The pause gives them the
    // chance, and the checks after it show that neither the stored mode nor the route changes.
    QTest::qWait(1500);
    EXPECT_FALSE(prefs().getStringValue(SessionKeys::authMode));
    EXPECT_EQ(QUrl(AppRouter::instance().location()).path(), QStringLiteral("/server_setup"));
}

// ---- figures ----
// Reported, never asserted: sign-out (Confirm to server setup shown) and switch (tap to the other
// account's talk tab) in the real program on loopback.
class MeTabBench : public MeTabComposition
{
protected:
    // Signs in again through the server setup page the window shows.
    bool signInHere(const QString &login, const QString &password)
    {
        // Reports failure through its result instead of asserting, so the caller can add the
        // number of the run to the message.
        QQuickItem *user = waitFor(QStringLiteral("merged-login-username"));
        QQuickItem *secret = visible(QStringLiteral("merged-login-password"));
        // The page slides in after a sign-out: a tap during the slide lands beside the field.
        if (!user || !secret || !standsStill(user))
            return false;
        // The server field may not be on show, and then it is left alone. When it is, its text is
        // replaced with the panel's domain.
        if (QQuickItem *server = visible(QStringLiteral("merged-login-server"))) {
            server->setProperty("text", QString());
            type(window.window, server, PanelFixture::info().customerDomain);
        }
        // Typed text is added to what a field already holds, so the field is emptied first. A name
        // left from an earlier run would otherwise be joined to the new one.
        user->setProperty("text", QString());
        type(window.window, user, login);
        secret->setProperty("text", QString());
        type(window.window, secret, password);
        zt::click(window.window, visible(QStringLiteral("merged-login-submit")));
        // Counts as signed in once the talk screen is visible on its route, so the caller can open
        // the Me tab straight away.
        return zt::waitUntil(
            [this] {
                return QUrl(AppRouter::instance().location()).path() == QLatin1String("/ptt") && visible(QStringLiteral("talk-screen"));
            },
            20000);
    }
    // Rounds to whole milliseconds for the printed line: a median of 412.6 is shown as "413 ms".
    // The number of runs is taken from the list itself.
    static QString figures(const std::vector<double> &ms)
    {
        return QStringLiteral("median %1 ms, p95 %2 ms (%3 runs)")
            .arg(zt::percentile(ms, 0.5), 0, 'f', 0)
            .arg(zt::percentile(ms, 0.95), 0, 'f', 0)
            .arg(ms.size());
    }
};

// Switches are measured first, while two accounts are present. Then one is removed, because a
// sign-out with another account left would hand over to it and never reach server setup.
TEST_F(MeTabBench, SignOutAndSwitchTimes)
{
    constexpr int runs = 20;
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    signIn(QStringLiteral("chief"), QStringLiteral("chief-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));

    std::vector<double> switches;
    // Each run switches to whichever account is inactive, so the two alternate. After 20 runs, an
    // even number, the chief who was active at the start is active again.
    for (int i = 0; i < runs; ++i) {
        MeTabController *me = openMeTab();
        ASSERT_NE(me, nullptr);
        ASSERT_EQ(me->accounts().size(), 2);
        // With exactly two rows, the other one is row 1 when row 0 is active and row 0 otherwise.
        const int other = me->accounts().at(0).toMap().value(QStringLiteral("active")).toBool() ? 1 : 0;
        // Taken before the press, because the rows change their active flag during the switch.
        const QString target = me->accounts().at(other).toMap().value(QStringLiteral("id")).toString();
        QQuickItem *row = waitFor(QStringLiteral("me-account-row-%1").arg(other));
        ASSERT_NE(row, nullptr);
        // Any movement of the page ends before the clock starts, so the figure covers the switch
        // and not the opening of the tab.
        ASSERT_TRUE(standsStill(row));
        QElapsedTimer took;
        took.start();
        zt::click(window.window, row);
        ASSERT_TRUE(zt::waitUntil(
            [&] {
                // The same condition as in the switching test, with the active id added. It stops
                // the clock when the new account's talk tab is really usable, and a timeout prints
                // the state of each part.
                auto *frame = window.window->findChild<PttHomeShellState *>();
                return activeId() == target && QUrl(AppRouter::instance().location()).path() == QLatin1String("/ptt") && frame
                    && frame->selectedTab() == PttHomeShellState::talkTab && visible(QStringLiteral("talk-screen"));
            },
            20000))
            << "run " << i << ": active " << activeId().toStdString() << " (wanted " << target.toStdString() << "), at "
            << AppRouter::instance().location().toStdString() << ", tab "
            << (window.window->findChild<PttHomeShellState *>() ? window.window->findChild<PttHomeShellState *>()->selectedTab() : -1)
            << ", talk screen " << (visible(QStringLiteral("talk-screen")) != nullptr) << ", toasts "
            << zt::toastTexts(AppNotifications::instance()).join(QStringLiteral(" | ")).toStdString() << ", tab shown " << me->shown();
        // Nanoseconds divided by a million give milliseconds with their fraction: 250,500,000
        // becomes 250.5.
        switches.push_back(double(took.nsecsElapsed()) / 1e6);
    }

    // The chief signs out and back in each time; the operator's session stays, so make the
    // operator's the one that is gone first: one account left on the device.
    MeTabController *me = openMeTab();
    ASSERT_NE(me, nullptr);
    // Removes the inactive account through the controller directly. The question dialog has its
    // own test, and this step is not part of a measurement.
    for (const QVariant &row : me->accounts())
        if (!row.toMap().value(QStringLiteral("active")).toBool())
            zt::runUntilDone(me->removeAccountAsync(row.toMap().value(QStringLiteral("id")).toString()));
    // Works out who is left from the name shown, so the sign-ins below use the matching login and
    // password even if the number of runs is changed to an odd one.
    const QString login
        = MyAccount::instance().displayName() == QLatin1String("Cora Chief") ? QStringLiteral("chief") : QStringLiteral("operator");
    const QString password = login == QLatin1String("chief") ? QStringLiteral("chief-pass-1") : QStringLiteral("operator-pass-1");
    std::vector<double> signOuts;
    for (int i = 0; i < runs; ++i) {
        // The first run finds the account still signed in. Later runs start on the server setup
        // page where the previous one ended, so 20 sign-outs need 19 sign-ins.
        if (i > 0) {
            ASSERT_TRUE(signInHere(login, password)) << "run " << i;
        }
        ASSERT_NE(openMeTab(), nullptr);
        QQuickItem *signOut = waitFor(QStringLiteral("me-sign-out"));
        ASSERT_NE(signOut, nullptr);
        // Last on the page: scrolled into view as a user would.
        if (QQuickItem *scroller = visible(QStringLiteral("me-scroll")))
            scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
        // The scrolled button must have stopped moving, or the click could land beside it.
        ASSERT_TRUE(standsStill(signOut));
        zt::click(window.window, signOut);
        QQuickItem *confirm = waitFor(QStringLiteral("sign-out-confirm-button"));
        ASSERT_NE(confirm, nullptr);
        QElapsedTimer took;
        // The clock starts with the dialog already open, so the time a user spends reading it is
        // left out.
        took.start();
        zt::click(window.window, confirm);
        // The user name field stands for server setup being shown, and it is also the first thing
        // the next run's sign-in needs.
        ASSERT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("merged-login-username")) != nullptr; }, 20000));
        signOuts.push_back(double(took.nsecsElapsed()) / 1e6);
        // Clears the sign-out message, so messages do not pile up in the window from one run to
        // the next.
        AppNotifications::instance().clear();
    }
    // Printed together at the end, after the last run, so a failed assertion on the way leaves no
    // figures from an incomplete series.
    std::printf("[ bench ] Me tab sign-out, Confirm to server setup shown: %s\n", qPrintable(figures(signOuts)));
    std::printf("[ bench ] Me tab account switch, tap to the other account's talk tab: %s\n", qPrintable(figures(switches)));
}
// ---- end figures ----

} // namespace
