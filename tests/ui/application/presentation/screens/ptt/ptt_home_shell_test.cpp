/*
 * Drives the PTT home frame at two levels: as a bare PttHomeShellState over a preferences store,
 * and as the PttHomeShell item in a real window. The state tests push requests through
 * process-wide objects (ChatPendingTargets, PendingNoticeRoute) and read back the selected tab,
 * the navigation pattern, the toasts and the recorded quits and leaves. The window tests resize,
 * click and press keys, then look items up by objectName. Permissions are written to the store
 * before the frame is made, so that it starts with them. As the shared objects outlive a test, the
 * fixtures clear toasts around each one, and the state fixture also clears pending chat targets.
 */
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/notice_route.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "../../drawn_colour.h"
#include "../../host_window.h"
#include "coro_test.h"
#include "open_route_guard.h"
#include "prefs_fixture.h"
#include "ui_test.h"

#include <QCoreApplication>
#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The multi-argument arg() fills %1 to %4 in the order of the parameters, and the values stand
// unquoted so that they parse as JSON booleans. permissionsJson(false, true, false, true) turns
// chat_tab and ptt_tab off and leaves users_tab and map_tab on; call_answer stays false whatever
// is passed.
QString permissionsJson(bool chat, bool users, bool ptt, bool map)
{
    return QStringLiteral(R"({"chat_tab": %1, "users_tab": %2, "ptt_tab": %3, "map_tab": %4, "call_answer": false})")
        .arg(chat ? "true" : "false", users ? "true" : "false", ptt ? "true" : "false", map ? "true" : "false");
}

// Toasts counted as shown without a window.
class ShownOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    // There is nothing to build here: the tests read the messages from the service and not from a
    // drawn host.
    void ensureHost(AppNotifications &) override { }
};

// Returns the messages in the service's order, and an empty list when no toast is up. Tests
// compare the whole list, so an extra or repeated toast fails them as well as a missing one.
QStringList toastTexts()
{
    QStringList out;
    for (AppToast *toast : AppNotifications::instance().visibleToasts())
        out << toast->message();
    return out;
}

// The frame's state over a real preferences store (on the process clock, which the toast
// service keeps), with the quit and the channel leave recorded.
class PttHomeShellStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The controller is shared by the whole process. It is pointed at this test's store here
        // and detached in TearDown, so that the next test does not inherit this store.
        PttSessionServiceController::instance().attachStore(shared);
        AppNotifications::instance().setOverlay(std::make_unique<ShownOverlay>());
        AppNotifications::instance().clear();
        // A waiting target can select a tab, so all three are emptied for a new frame to start on
        // Talk.
        ChatPendingTargets::instance().setChatPeer(std::nullopt);
        ChatPendingTargets::instance().setChatScope(std::nullopt);
        ChatPendingTargets::instance().setPeopleTab(std::nullopt);
        // Everything is allowed by default. A test that needs a locked tab calls setPermissions
        // again before make().
        setPermissions(true, true, true, true);
    }
    void TearDown() override
    {
        ChatPendingTargets::instance().setChatPeer(std::nullopt);
        ChatPendingTargets::instance().setChatScope(std::nullopt);
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
        PttSessionServiceController::instance().attachStore(nullptr);
    }
    // The write is asynchronous. runUntilDone drives it to its end, so the value is in the store
    // before the next statement depends on it.
    void setString(const QString &key, const QString &value) { zt::runUntilDone(shared->setStringValue(key, value)); }
    std::optional<QString> string(const QString &key) const { return shared->getStringValue(key); }
    void setPermissions(bool chat, bool users, bool ptt, bool map)
    {
        setString(AppPermissions::prefsKey, permissionsJson(chat, users, ptt, map));
    }
    // Builds a started state whose quit and channel leave raise counters instead of acting. Both
    // lambdas hold the fixture's this pointer, so the state must not outlive the fixture; a local
    // in the test body is destroyed first.
    std::unique_ptr<PttHomeShellState> make()
    {
        PttHomeShellState::Dependencies deps;
        deps.prefs = shared;
        deps.quit = [this] { ++quits; };
        deps.leaveChannel = [this] { ++leaves; };
        auto state = std::make_unique<PttHomeShellState>(deps);
        state->start();
        return state;
    }
    zt::TestPrefs prefs;
    // Initialised from prefs, so it has to stay declared after it: members are built in order of
    // declaration.
    std::shared_ptr<SharedPrefsStorageService> shared = prefs.service;
    int quits = 0;
    int leaves = 0;
};

} // namespace

// Underscores and whitespace both separate words, and a run of them counts once. "shift_LEAD
// manager" splits into shift, LEAD and manager, and each word gets one capital with the rest
// lowered. Input made of separators alone, such as "___", leaves no word and gives an empty
// string.
TEST(PrettyRoleName, CapitalisedWordsJoinedBySingleBlanks)
{
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral("shift_LEAD  manager"), QStringLiteral("Shift Lead Manager") },
        { QStringLiteral("  field_agent "), QStringLiteral("Field Agent") },
        { QStringLiteral("__dispatcher__"), QStringLiteral("Dispatcher") },
        { QStringLiteral("OPERATOR"), QStringLiteral("Operator") },
        { QStringLiteral("a\tb\nc"), QStringLiteral("A B C") },
        { QStringLiteral(""), QString() },
        { QStringLiteral("   "), QString() },
        { QStringLiteral("___"), QString() },
    };
    for (const auto &[role, shown] : cases)
        EXPECT_EQ(prettyRoleName(role), shown) << role.toStdString();
}

TEST_F(PttHomeShellStateTest, TheWidthChoosesTheNavigationAndTheSidebarShowsChatAsTalk)
{
    auto state = make();
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::talkTab) << "a new frame shows Talk";
    // Chat is picked because its shown index differs from its tab index on the sidebar, which
    // shows 2 for it instead of 0.
    state->select(PttHomeShellState::chatTab);
    struct Case
    {
        double width;
        const char *pattern;
        int shown;
    };
    // The widths stand on both sides of each threshold: 299 and 300, 899 and 900, 1199 and 1200.
    // The closing 1000 comes back from the sidebar, where the shown index must return from 2 to 0
    // because the selection itself was kept.
    for (const Case &c :
        { Case { 299, "watchMenu", 0 }, Case { 300, "bottomDock", 0 }, Case { 899, "bottomDock", 0 }, Case { 900, "rail", 0 },
            Case { 1199, "rail", 0 }, Case { 1200, "sidebar", 2 }, Case { 1250, "sidebar", 2 }, Case { 1000, "rail", 0 } }) {
        state->setWidth(c.width);
        EXPECT_EQ(state->pattern(), QString::fromLatin1(c.pattern)) << c.width;
        EXPECT_EQ(state->shownIndex(), c.shown) << c.width;
        EXPECT_EQ(state->selectedTab(), PttHomeShellState::chatTab) << "the selection survives the pattern " << c.width;
    }
    // The 15 agrees with the navigation bar tests: a watch orb of 42 with its middle 6 below the
    // dock's top stands out by 42 / 2 - 6 = 15.
    EXPECT_EQ(PttHomeShellState::orbOverhangFor(true), 15);
    EXPECT_EQ(PttHomeShellState::orbOverhangFor(false), 23);
}

TEST_F(PttHomeShellStateTest, ALockedTabIsRefusedWithTheToastAndTheSelectionStays)
{
    setPermissions(false, false, true, true);
    auto state = make();
    for (int locked : { PttHomeShellState::chatTab, PttHomeShellState::peopleTab }) {
        // Emptied on each pass, so that the list compared below holds just the toast of this
        // refusal.
        AppNotifications::instance().clear();
        state->select(locked);
        EXPECT_EQ(state->selectedTab(), PttHomeShellState::talkTab);
        EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("This feature is unavailable for this account or policy.") });
    }
    // Cleared once more, so that the empty list checked after Me and Map proves that allowed tabs
    // raise no toast.
    AppNotifications::instance().clear();
    state->select(PttHomeShellState::meTab);
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::meTab) << "Me needs no capability";
    state->select(PttHomeShellState::mapTab);
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::mapTab);
    EXPECT_TRUE(toastTexts().isEmpty());
    // The tab signals do not check: a locked tab shows its locked page.
    ChatPendingTargets::instance().setChatScope(ChatScope::team);
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::chatTab);
}

// The test plays the dialog's part. handleBack() on Talk just emits leaveAsked, and the answer
// comes back through leaveAnswered(), which calls the quit dependency on true alone. On another
// tab, Back selects Talk and asks nothing.
TEST_F(PttHomeShellStateTest, BackGoesToTalkThenAsksToLeaveAndExitQuits)
{
    auto state = make();
    int asked = 0;
    QObject::connect(state.get(), &PttHomeShellState::leaveAsked, [&] { ++asked; });
    state->select(PttHomeShellState::mapTab);
    state->handleBack(nullptr);
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::talkTab);
    EXPECT_EQ(asked, 0);
    state->handleBack(nullptr);
    EXPECT_EQ(asked, 1) << "back on Talk asks \"Exit app?\"";
    state->leaveAnswered(false);
    EXPECT_EQ(quits, 0) << "Cancel keeps the program open";
    state->leaveAnswered(true);
    EXPECT_EQ(quits, 1) << "Exit quits";
}

// The state reacts inside pending.set(): each check follows directly, with no event loop run
// between, and the route is already taken out again when set() returns.
TEST_F(PttHomeShellStateTest, PressedNoticesAndTabRequestsSelectTheirTab)
{
    auto state = make();
    auto &pending = PendingNoticeRoute::instance();
    // A private chat with nobody in it does nothing.
    pending.set(NoticeRoute { NoticeTarget::privateChat, 0, QStringLiteral("Nobody"), {}, {}, {} });
    EXPECT_FALSE(pending.value().has_value()) << "the frame took it";
    EXPECT_FALSE(ChatPendingTargets::instance().chatPeer().has_value());
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::talkTab);
    // A chat section without a scope opens the branch chats.
    pending.set(NoticeRoute { NoticeTarget::chatSection, {}, {}, {}, {}, {} });
    EXPECT_EQ(ChatPendingTargets::instance().chatScope(), ChatScope::branch);
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::chatTab);
    // Goes back to Talk first, so that the private chat below has to change the tab to pass.
    pending.set(NoticeRoute { NoticeTarget::talkScreen, {}, {}, {}, {}, {} });
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::talkTab);
    // A peer with an id is left in ChatPendingTargets for the chat page, and Chat is selected,
    // unlike the entry with id 0 above.
    pending.set(NoticeRoute { NoticeTarget::privateChat, 7, QStringLiteral("Sara"), {}, {}, {} });
    EXPECT_EQ(ChatPendingTargets::instance().chatPeer(), (ChatPeer { 7, QStringLiteral("Sara") }));
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::chatTab);
    ChatPendingTargets::instance().setPeopleTab(PeopleTab::channel);
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::peopleTab);
    // Emptied here because TearDown resets the peer and the scope, not the People tab.
    ChatPendingTargets::instance().setPeopleTab(std::nullopt);
    int asked = 0;
    // Connected before the route is set, because the signal is sent while set() runs. This target
    // asks for a page through a signal, and no tab change is expected of it here.
    QObject::connect(state.get(), &PttHomeShellState::noticesPageWanted, [&] { ++asked; });
    pending.set(NoticeRoute { NoticeTarget::notices, {}, {}, {}, {}, {} });
    EXPECT_EQ(asked, 1);
}

// On this desktop the background session counts as running while a room is stored: the room is
// restored and kept, and the frame shows the user on the channel.
TEST_F(PttHomeShellStateTest, AStoredRoomIsRestoredAndKept)
{
    // Both keys must be stored before make(), because start() is where the frame looks for a room
    // to restore.
    setString(PttSessionKeys::roomName, QStringLiteral("ch-dispatch"));
    setString(PttSessionKeys::socketId, QStringLiteral("s-1"));
    auto state = make();
    EXPECT_TRUE(state->onChannel());
    // Gives delayed work time to run. A late clean-up would show below as a lost key or a counted
    // leave.
    QTest::qWait(200);
    EXPECT_EQ(string(PttSessionKeys::roomName), QStringLiteral("ch-dispatch"));
    EXPECT_EQ(string(PttSessionKeys::socketId), QStringLiteral("s-1"));
    EXPECT_TRUE(state->onChannel());
    EXPECT_EQ(leaves, 0) << "no leave was asked for";
    // Leaving clears the room; the talk page's connection change refreshes the flag.
    zt::runUntilDone(shared->removeKey(PttSessionKeys::roomName));
    state->refreshConnection();
    EXPECT_FALSE(state->onChannel());
}

// The frame in a window: the navigation for each width, the locked and guarded pages, back.
class PttHomeShellView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QML creates the shell, so the test cannot hand it a Dependencies value. The store has to
        // be in the locator before the window is built.
        prefs.registerInLocator();
        AppNotifications::instance().clear();
        // Talk and Chat locked: their screens are shown by the composition test with the real services.
        zt::runUntilDone(prefs.service->setStringValue(AppPermissions::prefsKey, permissionsJson(false, true, false, true)));
        // A width of 420 lies between 300 and 899, so the tests start with the bottom dock.
        host = zt::hostWindow(QStringLiteral("PttHomeShell { anchors.fill: parent }"), 420, 760);
        ASSERT_NE(host.window, nullptr);
        // The pointer is borrowed from the window's object tree and is good for as long as the
        // window lives. A failed ASSERT in SetUp keeps the test body from running, so the tests
        // use it unchecked.
        state = host.window->findChild<PttHomeShellState *>();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override { AppNotifications::instance().clear(); }
    [[nodiscard]] QQuickItem *visible(const QString &name) const
    {
        // An item that was never built and one that is hidden both give null, so callers can
        // compare with nullptr alone. To prove that something was not built, search with findChild
        // instead.
        QQuickItem *item = zt::findShown(host.window->contentItem(), name);
        return item && item->isVisible() ? item : nullptr;
    }
    [[nodiscard]] QString shownText(const QString &name) const
    {
        QQuickItem *item = visible(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }

    zt::TestPrefs prefs;
    // Declared after prefs and so destroyed before it: the window goes while the store is still
    // there.
    zt::Host host;
    PttHomeShellState *state = nullptr;
};

TEST_F(PttHomeShellView, EachWidthShowsItsNavigation)
{
    struct Case
    {
        int width;
        const char *shown;
    };
    const QStringList all = { QStringLiteral("ptt-watch-navigation-bar"), QStringLiteral("ptt-animated-bottom-navigation-bar"),
        QStringLiteral("ptt-rail-navigation"), QStringLiteral("ptt-sidebar-navigation") };
    for (const Case &c : { Case { 280, "ptt-watch-navigation-bar" }, Case { 420, "ptt-animated-bottom-navigation-bar" },
             Case { 1000, "ptt-rail-navigation" }, Case { 1280, "ptt-sidebar-navigation" } }) {
        // One window goes through all the widths, so this also checks that the previous navigation
        // disappears and not just that the new one appears.
        host.window->resize(c.width, 760);
        QTest::qWait(50);
        for (const QString &name : all)
            EXPECT_EQ(visible(name) != nullptr, name == QLatin1String(c.shown)) << c.width << " " << name.toStdString();
        EXPECT_EQ(visible(QStringLiteral("ptt-home-center-button")) != nullptr, c.width == 420) << c.width;
        zt::saveScreenshot(host.window, QStringLiteral("ptt-home-shell-%1").arg(c.width));
    }
}

TEST_F(PttHomeShellView, LockedTabsShowTheirPagesOthersTheirScreensAndBackReturnsToTalk)
{
    // Talk is locked for this account: its page says so.
    EXPECT_EQ(shownText(QStringLiteral("ptt-locked-title")), QStringLiteral("You cannot open Talk"));
    EXPECT_EQ(shownText(QStringLiteral("ptt-locked-subtitle")),
        QStringLiteral("Your operator has turned this off for your account. Ask them if you need it."));
    // The number at the end is the tab index, 3 for Map. findChild also finds hidden items, so
    // null here means that the page does not exist.
    EXPECT_EQ(host.window->findChild<QQuickItem *>(QStringLiteral("ptt-home-locked-3")), nullptr) << "a tab never visited is not built";
    // Map is allowed: its screen is built on the first visit, with no locked page over it.
    state->select(PttHomeShellState::mapTab);
    ASSERT_TRUE(zt::waitUntil([&] { return visible(QStringLiteral("userMapScreen")) != nullptr; }, 5000));
    EXPECT_EQ(visible(QStringLiteral("ptt-home-locked-3")), nullptr);
    zt::saveScreenshot(host.window, QStringLiteral("ptt-home-shell-map"));

    // Esc on Map goes to Talk; on Talk it asks to leave.
    host.window->requestActivate();
    QTest::keyClick(host.window, Qt::Key_Escape);
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::talkTab);
    EXPECT_EQ(visible(QStringLiteral("ptt-leave-app-dialog")), nullptr);
    QTest::keyClick(host.window, Qt::Key_Escape);
    ASSERT_TRUE(zt::waitUntil([&] { return visible(QStringLiteral("ptt-leave-app-confirm")) != nullptr; }, 2000));
    QTest::qWait(400); // the dialog's fade-in
    // Exit is a filled button in every look: a raised button of another style draws no fill
    // without a GPU and leaves bare text.
    {
        zt::Looks looks;
        for (const zt::Look &look : zt::Looks::all()) {
            looks.set(look.dark, QString::fromLatin1(look.language));
            QTest::qWait(100);
            // The colour is sampled from the rendered window after a wait for the repaint.
            // primary() is read in the same pass, so the expected colour follows the look just
            // set.
            const QColor drawn = zt::drawnInside(host.window, visible(QStringLiteral("ptt-leave-app-confirm")));
            EXPECT_TRUE(zt::nearColour(drawn, AppThemeBinding::instance().primary()))
                << look.suffix().toStdString() << ": " << drawn.name().toStdString();
        }
        looks.saveEach(host.window, QStringLiteral("ptt-home-shell-leave"));
    }
    // With the dialog open, Esc is the dialog's: it closes and the tab stays.
    state->select(PttHomeShellState::mapTab);
    QTest::keyClick(host.window, Qt::Key_Escape);
    EXPECT_TRUE(zt::waitUntil([&] { return visible(QStringLiteral("ptt-leave-app-confirm")) == nullptr; }, 2000));
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::mapTab);
    // Lets the closing dialog go away, so that the mouse press reaches the frame.
    QTest::qWait(300);
    // The mouse's Back button is Back too.
    QTest::mouseClick(host.window, Qt::BackButton, {}, QPoint(200, 300));
    EXPECT_EQ(state->selectedTab(), PttHomeShellState::talkTab);
}

// "Exit" goes through the program's quit: a Quit event reaches the application (the root view
// runs its leaving steps on it and the loop ends with 0).
TEST_F(PttHomeShellView, ExitQuitsThroughTheApplicationsQuit)
{
    struct QuitSeen : QObject
    {
        int quits = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::Quit)
                return false;
            ++quits;
            return true; // the test program goes on
        }
    } seen;
    // A filter on the application object sees events for other objects too. Should an ASSERT below
    // return early, QObject's destructor takes the filter off again.
    QCoreApplication::instance()->installEventFilter(&seen);
    host.window->requestActivate();
    // One Esc is enough, because a new frame already stands on Talk.
    QTest::keyClick(host.window, Qt::Key_Escape);
    QQuickItem *exit = nullptr;
    // The assignment inside the condition keeps the button that was found for the click below.
    ASSERT_TRUE(zt::waitUntil([&] { return (exit = visible(QStringLiteral("ptt-leave-app-confirm"))) != nullptr; }, 2000));
    QTest::qWait(300);
    zt::click(host.window, exit);
    EXPECT_TRUE(zt::waitUntil([&] { return seen.quits == 1; }, 2000));
    QCoreApplication::instance()->removeEventFilter(&seen);
}
