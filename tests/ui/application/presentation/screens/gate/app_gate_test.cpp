/*
 * Runs the start-up window against scripted update answers and checks the closed page, the update
 * page and the error text that can stand between the user and the app. Answers go in turn from the
 * script through the start-up services to AppStartup, and the tests read the outcome both from its
 * phase and from the items in the window. Delays run on a virtual clock, so an ask stays pending
 * until settle() moves the time on. Opening a ready app starts process-wide helpers on that clock,
 * which tear-down has to stop before the clock goes.
 */
#include "application/presentation/screens/gate/app_gate_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "core/auth/session_keeper.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/live_event_notifier.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"

#include "coro_test.h"
#include "prefs_fixture.h"
#include "quiet_startup_services.h"
#include "ui_test.h"

#include <QDesktopServices>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::loadWindow;
using zelmor::testing::runUntilDone;
using zelmor::testing::saveScreenshot;

namespace {

const QString kWindow = QStringLiteral("qrc:/Zelmor/application/presentation/screens/startup/StartupWindow.qml");

QString textOf(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
}

// Repeater delegates are not QObject children of the window: walk the item tree.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Goes depth first and returns the first match, so a name used twice gives the earlier item in
    // the tree.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Presses the middle of the item, turned into window coordinates. A disabled item is pressed as
// well, which the tests use. The assertion only leaves this function, so after a missing item the
// test carries on.
void click(QQuickWindow *window, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Update answers given in turn (the last one again once they run out), each after a delay.
struct ScriptedAnswers
{
    QList<AppUpdateAnswer> answers;
    int asks = 0;
    qint64 answerAfterMs = 0;
};

class ScriptedStartup final : public zelmor::testing::QuietStartupServices
{
public:
    // Both are held by reference, so a test can change the answers and the delay after the
    // start-up object has been built.
    ScriptedStartup(ScriptedAnswers &script, VirtualClock &clock)
        : _script(script)
        , _clock(clock)
    { }
    QCoro::Task<AppUpdateAnswer> askUpdate(bool) override
    {
        ++_script.asks;
        // Asks count from 1 and the index stops at the last answer: with three answers the fourth
        // ask gets index 2 again. With an empty list the index is -1 and value() gives a default
        // answer. The copy is taken before the delay, so later changes to the script do not touch
        // an ask under way.
        const AppUpdateAnswer answer = _script.answers.value(qMin(_script.asks - 1, _script.answers.size() - 1));
        co_await _clock.delay(_script.answerAfterMs);
        co_return answer;
    }

private:
    ScriptedAnswers &_script;
    VirtualClock &_clock;
};

// A configuration step that fails with a long text.
class LongFailure final : public zelmor::testing::QuietStartupServices
{
public:
    QCoro::Task<> initConfig(std::function<void(const QString &)> step) override
    {
        step(QStringLiteral("loading its parts"));
        // Each run of nine x becomes eight and a space, so the 600 characters turn into 66 words
        // of eight and a rest of six. The spaces let the text wrap, which the four-line check
        // depends on.
        throw StateError(QString(600, QLatin1Char('x')).replace(QStringLiteral("xxxxxxxxx"), QStringLiteral("xxxxxxxx ")));
        // Not reached, but it makes the function a coroutine, so the error travels in the task to
        // whoever awaits it instead of being thrown out of the call.
        co_return;
    }
};

// Receives the links the gate hands to the desktop.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

// Start-up that goes straight to the update ask; each ask answers the next scripted answer
// after `answerAfterMs` of virtual time.
class GateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Ready start-ups show the production root view, which takes the stored preferences.
        stored.registerInLocator();
        // setLook() stores the theme through this pointer, so it has to be set before the first
        // call below.
        prefs = stored.service.get();
        startup = std::make_unique<AppStartup>(std::make_shared<ScriptedStartup>(script, clock), clock);
        setLook(false, QStringLiteral("en"));
        // http and file are caught as well as https: a link that should have been refused then
        // shows up in the catcher instead of being opened by the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &links, "open");
    }
    void TearDown() override
    {
        for (const char *scheme : { "https", "http", "file" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        setLook(false, QStringLiteral("en"));
        // The root view started the session keeper, the presence heartbeat, the live event
        // notifier and the account live link on this test's virtual clock: each lets go of it
        // before the clock goes.
        PresenceHeartbeat::instance().offScreen();
        LiveEventNotifier::instance().resetForTests();
        runUntilDone(AccountLiveLink::instance().stop());
        // The window goes while the start-up object it points to is still alive.
        loaded = {};
        SessionKeeper::instance().resetForTests();
    }

    // The window is loaded before the start, so it is there from the first phase on. With no delay
    // scripted, settle() is enough for the first answer to arrive and be shown.
    void open()
    {
        loaded = loadWindow(kWindow, { { QStringLiteral("startup"), QVariant::fromValue(startup.get()) } });
        ASSERT_NE(loaded.window, nullptr);
        startup->start();
        settle();
    }

    // The first wait lets pending events run, so that an ask is already waiting on the clock;
    // advancing then ends its delay, and the second wait lets the window show the result.
    // Advancing first would miss a delay that had not begun.
    void settle(qint64 ms = 0)
    {
        QTest::qWait(20);
        clock.advance(ms);
        QTest::qWait(20);
    }

    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(20);
    }

    // Light/dark and English/Persian pictures of what the window shows now.
    void shoot(const QString &name)
    {
        zelmor::testing::saveEveryLook(loaded.window, name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }

    zelmor::testing::TestPrefs stored;
    VirtualClock clock;
    ScopedClock scopedClock { clock }; // "today" of the back-by time
    SharedPrefsStorageService *prefs = nullptr;
    std::unique_ptr<AppStartup> startup;
    ScriptedAnswers script;
    // Short names for the parts of the script, so a test writes straight into what the start-up
    // services read. They have to stay below script.
    QList<AppUpdateAnswer> &answers = script.answers;
    int &asks = script.asks;
    qint64 &answerAfterMs = script.answerAfterMs;
    LinkCatcher links;
    zelmor::testing::LoadedWindow loaded;
};

// Left empty, the title and message make the closed page fall back on its own words.
AppUpdateAnswer closed(const QString &title = {}, const QString &message = {})
{
    AppUpdateAnswer a;
    a.maintenanceOn = true;
    a.title = title;
    a.message = message;
    return a;
}

// The notes carry blanks at both ends on purpose, to show that the page trims them and keeps the
// line break inside. Without downloads the page says that there is nowhere to get the version yet.
AppUpdateAnswer update(bool must, QList<AppDownloadChoice> downloads = {})
{
    AppUpdateAnswer a;
    a.updateNeeded = true;
    a.updateMust = must;
    a.version = QStringLiteral("2.4.0");
    a.build = 31;
    a.notes = QStringLiteral("  Clearer voice on weak links.\nFewer dropped channels.  ");
    a.downloads = downloads;
    return a;
}

} // namespace

TEST_F(GateTest, closedShowsDefaultsAndCheckAgainAsksOnceUntilTheServiceReopens)
{
    // A title of blanks only has to count as none. The three answers are closed, closed again and
    // then a default one, which lets the app through.
    AppUpdateAnswer first = closed(QStringLiteral("   "));
    first.backBy = clock.now().addSecs(90 * 60);
    answers = { first, closed(), AppUpdateAnswer {} };
    open();
    ASSERT_EQ(startup->phase(), AppStartup::Phase::stopped);
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gate-closed-title"))), QStringLiteral("We are making some repairs"));
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gate-closed-message"))),
        QStringLiteral("The app is closed for a short while. It will be back very soon. Thank you for your patience."));
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gateBackByText"))),
        QStringLiteral("Expected back by ") + clock.now().addSecs(90 * 60).toLocalTime().toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(loaded.find(QStringLiteral("gate-not-now")), nullptr) << "maintenance offers no way past";
    shoot(QStringLiteral("gate-closed"));

    // Set only after open(), so the first answer came at once. From here an ask stays pending
    // until the clock moves 1000 ms, which gives time to look at the button while it is checking.
    answerAfterMs = 1000;
    auto *button = loaded.find(QStringLiteral("gate-check-again"));
    click(loaded.window, button);
    QTest::qWait(20);
    EXPECT_EQ(textOf(button), QStringLiteral("Checking\u2026"));
    EXPECT_FALSE(button->isEnabled());
    // This press lands on the disabled button. The count of 2 further down is the ask at start-up
    // plus the first press.
    click(loaded.window, button);
    QTest::qWait(20);
    saveScreenshot(loaded.window, QStringLiteral("gate-closed-checking"));
    settle(1000);
    EXPECT_EQ(asks, 2) << "a second press while checking asks nothing";
    EXPECT_TRUE(loaded.find(QStringLiteral("gateStillClosed"))->isVisible());
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gate-check-again"))), QStringLiteral("Check again"));
    saveScreenshot(loaded.window, QStringLiteral("gate-closed-still-closed"));

    // The third ask gets the default answer, with neither maintenance nor an update, so the
    // start-up goes on to ready.
    click(loaded.window, loaded.find(QStringLiteral("gate-check-again")));
    settle(1000);
    EXPECT_EQ(startup->phase(), AppStartup::Phase::ready);
    EXPECT_EQ(loaded.find(QStringLiteral("appGateApp")), nullptr);
}

TEST_F(GateTest, anOptionalUpdateWithoutDownloadsCanBePutOff)
{
    answers = { update(false) };
    open();
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gate-update-title"))), QStringLiteral("A new version is ready"));
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gateNewVersionText"))), QStringLiteral("New version 2.4.0 (31)"));
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gateNotes"))), QStringLiteral("Clearer voice on weak links.\nFewer dropped channels."));
    EXPECT_TRUE(loaded.find(QStringLiteral("gateNowhereYet"))->isVisible());
    EXPECT_EQ(loaded.find(QStringLiteral("gate-update-check-again")), nullptr);
    shoot(QStringLiteral("gate-update-optional"));

    // Putting the update off lets the app start although the only scripted answer still reports a
    // newer version.
    click(loaded.window, loaded.find(QStringLiteral("gate-not-now")));
    QTest::qWait(20);
    EXPECT_EQ(startup->phase(), AppStartup::Phase::ready);
}

// Download links come from the server: only https ones reach the desktop; others say so.
TEST_F(GateTest, aRequiredUpdateOffersItsDownloadsAndOpensOnlyHttpsLinks)
{
    // The first answer has one https link and one file link; the second has no downloads, so
    // checking again has to change the page while the update stays required.
    answers = { update(true,
                    { { QStringLiteral("store"), QStringLiteral("Get it from the store"), QStringLiteral("https://store.example/zelmor") },
                        { QStringLiteral("file"), QStringLiteral("Download the installer"), QStringLiteral("file:///tmp/evil.sh") } }),
        update(true) };
    open();
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("gate-update-title"))), QStringLiteral("Update before you carry on"));
    EXPECT_EQ(loaded.find(QStringLiteral("gate-not-now")), nullptr) << "no way past a required update";
    ASSERT_NE(loaded.find(QStringLiteral("gate-update-check-again")), nullptr);
    EXPECT_FALSE(loaded.find(QStringLiteral("gateNowhereYet"))->isVisible());
    shoot(QStringLiteral("gate-update-required"));

    // The download buttons are repeater delegates, so they are looked up through the item tree and
    // not with loaded.find().
    click(loaded.window, findItem(loaded.window->contentItem(), QStringLiteral("gate-download-store")));
    QTest::qWait(20);
    EXPECT_EQ(links.opened, QList<QUrl> { QUrl(QStringLiteral("https://store.example/zelmor")) });
    EXPECT_FALSE(loaded.find(QStringLiteral("gateLinkFailed"))->isVisible());

    click(loaded.window, findItem(loaded.window->contentItem(), QStringLiteral("gate-download-file")));
    QTest::qWait(20);
    // The count stays at 1 from the store link, and the page says that the link failed.
    EXPECT_EQ(links.opened.size(), 1) << "the file: link was handed on";
    EXPECT_TRUE(loaded.find(QStringLiteral("gateLinkFailed"))->isVisible());
    saveScreenshot(loaded.window, QStringLiteral("gate-update-link-failed"));

    click(loaded.window, loaded.find(QStringLiteral("gate-update-check-again")));
    settle();
    EXPECT_EQ(startup->phase(), AppStartup::Phase::stopped);
    EXPECT_TRUE(loaded.find(QStringLiteral("gateNowhereYet"))->isVisible());
}

TEST(GateWords, backByTimeInWords)
{
    // On the same day the time alone is enough. On another day the date comes first, day before
    // month and without leading zeros: 3 July gives "3/7", where month first would give "7/3". The
    // time keeps its zero, as in "09:05".
    const QDateTime now(QDate(2026, 3, 7), QTime(8, 0));
    EXPECT_EQ(AppGateController::whenInWords(QDateTime(QDate(2026, 3, 7), QTime(9, 5)), now), QStringLiteral("09:05"));
    EXPECT_EQ(AppGateController::whenInWords(QDateTime(QDate(2026, 7, 3), QTime(9, 5)), now), QStringLiteral("3/7 09:05"));
}

TEST(StartupErrorView, cutsALongFailureTextAtFourLines)
{
    // Declared before the window, so the window that points to it is destroyed first.
    AppStartup startup(std::make_shared<LongFailure>());
    auto loaded = loadWindow(kWindow, { { QStringLiteral("startup"), QVariant::fromValue(&startup) } });
    ASSERT_NE(loaded.window, nullptr);
    startup.start();
    QTest::qWait(50);
    auto *text = loaded.find(QStringLiteral("startupMessage"));
    ASSERT_NE(text, nullptr);
    // The opening words are built from the step reported just before the failure, "loading its
    // parts".
    EXPECT_TRUE(textOf(text).startsWith(QStringLiteral("While loading its parts: ")));
    // Four lines alone could also be a text that just fits; truncated shows that the rest was
    // really cut off.
    EXPECT_TRUE(QQmlProperty::read(text, QStringLiteral("truncated")).toBool());
    EXPECT_EQ(QQmlProperty::read(text, QStringLiteral("lineCount")).toInt(), 4);
    saveScreenshot(loaded.window, QStringLiteral("startup-error"));
}

#include "app_gate_test.moc"
