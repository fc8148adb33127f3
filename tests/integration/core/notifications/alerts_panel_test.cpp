// Server alerts against the simulated panel: a live alert on the account link and the missed
// wake events caught up at start and on resume, each raised once.
#include "core/account_scope/customer_account_scope.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/reachability.h"
#include "core/notifications/system_notices.h"
#include "core/notifications/wake_service_client.h"

#include "../live_state/signed_in_panel.h"

namespace zelmor {
namespace {

using testing::PanelFixture;
using testing::runUntilDone;
using testing::waitUntil;

// Claims to be available but hosts nothing, so toasts are kept in AppNotifications and can be read
// without a window.
class ShownOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

// Keeps the kinds in the order they were played, so a test can count the sounds in all or those of
// one kind.
class CountingSounds final : public AlertSounds
{
public:
    void play(AlertKind kind) override { played << kind; }
    QList<AlertKind> played;
};

class SeenWindow final : public WindowPresence
{
public:
    bool windowSeen() const override { return false; }
};

// Answers false, meaning not shown, for the tests that look at toasts and sounds instead of the
// desktop.
class UnusedDesktop final : public DesktopNotices
{
public:
    QCoro::Task<bool> notify(QString, QString, bool) override { co_return false; }
};

// Shows every alert, and runs `whileShowing` once while the first is up.
class ShowingDesktop final : public DesktopNotices
{
public:
    QCoro::Task<bool> notify(QString summary, QString, bool) override
    {
        shown << summary;
        // The exchange empties whileShowing before the call, so a second alert finds nothing to
        // run. Moving it into a local also keeps the lambda and its captures alive across the
        // await. The alert is reported as shown after the callback has finished.
        if (auto during = std::exchange(whileShowing, {}))
            co_await during();
        co_return true;
    }
    QStringList shown;
    std::function<QCoro::Task<>()> whileShowing;
};

class AlertsPanelTest : public testing::SignedInPanel
{
protected:
    void SetUp() override
    {
        SignedInPanel::SetUp();
        centre.attach(prefs, live);
        reachability.attach(prefs);
    }
    // Returns the event as the panel stored it, which is how a test learns the wake_id when it did
    // not give one.
    static QJsonObject addWake(QJsonObject event)
    {
        event.insert("login", "operator");
        return runUntilDone(PanelFixture::control("POST", "/wake", event)).toObject().value("event").toObject();
    }
    // Lists the "since" value of each catch-up request in the order logged. Going through a
    // variant gives the same text whether the panel logged a number or a string.
    static QStringList pendingQueries()
    {
        QStringList out;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject e = entry.toObject();
            if (e.value("path").toString().endsWith("/wake/pending"))
                out << e.value("query").toObject().value("since").toVariant().toString();
        }
        return out;
    }
    QStringList toastTexts() const
    {
        QStringList out;
        for (auto *toast : toasts.visibleToasts())
            out << toast->message() + QLatin1Char('|') + toast->actionLabel();
        return out;
    }

    // The order of these members matters: the centre is built on the toasts, notices and sounds
    // above it, and reachability on the centre. Destruction runs the other way, so users go before
    // what they use.
    VirtualClock toastClock;
    AppNotifications toasts { std::make_unique<ShownOverlay>(), toastClock, nullptr };
    SystemNotices notices { std::make_shared<UnusedDesktop>() };
    std::shared_ptr<CountingSounds> sounds = std::make_shared<CountingSounds>();
    AlertCentre centre { toasts, notices, sounds, std::make_shared<SeenWindow>() };
    Reachability reachability { centre };
};

TEST_F(AlertsPanelTest, ALiveAlertIsRaisedOnceWithASoundAndAnOpenToastAndTheCatchUpDoesNotRepeatIt)
{
    // The link is up and the centre started before the event is made, so the alert can arrive live
    // and not through a catch-up.
    link.start();
    ASSERT_TRUE(waitUntil([&] { return link.isConnected(); }));
    centre.start();
    const QJsonObject event = addWake({ { "kind", "broadcast" }, { "title", "Road closed" }, { "body", "Use gate 2" }, { "live", true } });
    ASSERT_TRUE(waitUntil([&] { return sounds->played.size() == 1; }));
    EXPECT_EQ(toastTexts(), QStringList { "Road closed — Use gate 2|Open" });

    reachability.start();
    // Waits for both the request and the cursor. The cursor moves up to this event even though the
    // catch-up raises nothing new for it.
    ASSERT_TRUE(waitUntil(
        [&] { return WakeServiceClient(*prefs).lastAnswered() == event.value("wake_id").toInteger() && pendingQueries().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sounds->played.size(), 1) << "the catch-up found it raised already";
}

TEST_F(AlertsPanelTest, MissedWakeEventsAreCaughtUpAtStartAndOnResume)
{
    // Added out of order on purpose: the cursor has to end at 9, the highest, and not at 8, the
    // last added.
    for (int id : { 7, 9, 8 })
        addWake({ { "wake_id", id }, { "kind", "sos" }, { "title", QStringLiteral("Help #%1").arg(id) } });
    reachability.start();
    // The second start must not ask again. The total of three requests further down leaves room
    // for one start and two resumes.
    reachability.start();
    ASSERT_TRUE(waitUntil([&] { return sounds->played.size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return WakeServiceClient(*prefs).lastAnswered() == 9; }));
    EXPECT_EQ(centre.live().size(), 3);

    addWake({ { "wake_id", 10 }, { "kind", "broadcast" }, { "title", "Shift change" } });
    reachability.backgrounded();
    reachability.resumed();
    reachability.resumed();
    ASSERT_TRUE(waitUntil([&] { return WakeServiceClient(*prefs).lastAnswered() == 10 && pendingQueries().size() == 3; }));
    QCoreApplication::processEvents();
    // The first request goes out with no cursor yet. Both resumes ask from 9, so the second was
    // sent before the first had moved the cursor to 10, and #10 is listed twice.
    EXPECT_EQ(pendingQueries(), (QStringList { "0", "9", "9" }));
    EXPECT_EQ(sounds->played.count(AlertKind::broadcast), 1) << "#10 once, though two catch-ups listed it";
}

// The cursor belongs to the signed-in server and account, and only ever rises.
TEST_F(AlertsPanelTest, TheWakeCursorIsKeptPerAccountAndOnlyRises)
{
    const QString server = CustomerAccountScope::activeServerId(*prefs);
    WakeServiceClient client(*prefs);
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, server, QStringLiteral("1")));
    runUntilDone(client.rememberUpTo(30));
    // A lower number after a higher one is ignored: 30 and then 12 leaves 30.
    runUntilDone(client.rememberUpTo(12));
    EXPECT_EQ(client.lastAnswered(), 30);
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, server, QStringLiteral("2")));
    // The same client gives another cursor after the switch, so it looks up the active account at
    // each call instead of keeping the one it was made with.
    EXPECT_EQ(client.lastAnswered(), 0) << "another account starts from its own cursor";
    addWake({ { "wake_id", 4 }, { "kind", "broadcast" }, { "title", "For account two" } });
    EXPECT_EQ(runUntilDone(client.catchUp(centre)), 1);
    EXPECT_EQ(client.lastAnswered(), 4);
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, server, QStringLiteral("1")));
    EXPECT_EQ(client.lastAnswered(), 30);
}

// A catch-up belongs to the account it started for: when another signs in while one of its
// alerts is on the desktop, the rest are not shown to the newcomer and wait for their account.
TEST_F(AlertsPanelTest, ACatchUpStopsWhenAnotherAccountSignsIn)
{
    const QString server = CustomerAccountScope::activeServerId(*prefs);
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, server, QStringLiteral("1")));
    for (int id : { 3, 4 })
        addWake({ { "wake_id", id }, { "kind", "broadcast" }, { "title", QStringLiteral("Notice #%1").arg(id) } });
    auto desktop = std::make_shared<ShowingDesktop>();
    SystemNotices onTheDesktop { desktop };
    AlertCentre hidden { toasts, onTheDesktop, sounds, std::make_shared<SeenWindow>() };
    hidden.attach(prefs, live);
    // In the background, alerts go to the desktop, where the callback can change the account while
    // the first is up.
    hidden.setForeground(false);
    auto store = prefs;
    // Captures the shared pointer and the server id by value, so the callback does not depend on
    // the fixture.
    desktop->whileShowing = [store, server]() -> QCoro::Task<> {
        co_await CustomerAccountScope::setActiveAccountForServer(*store, server, QStringLiteral("someone-else"));
    };
    WakeServiceClient client(*prefs);
    // The result counts the events listed, here #3 and #4, although the switch of account stops
    // the run after #3.
    EXPECT_EQ(runUntilDone(client.catchUp(hidden)), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(desktop->shown, QStringList { QStringLiteral("Notice #3") });
    EXPECT_EQ(client.lastAnswered(), 0) << "the newcomer's cursor moved";
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, server, QStringLiteral("1")));
    // Back on account 1 the cursor stands at 3, so its next catch-up would ask from there and
    // still get #4.
    EXPECT_EQ(client.lastAnswered(), 3) << "the alert shown is written down for its own account, and no further";
}

} // namespace
} // namespace zelmor
