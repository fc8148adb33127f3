#include "application/presentation/screens/startup/app_startup.h"

#include "quiet_startup_services.h"
#include "ui_test.h"

#include <QQmlProperty>
#include <QTest>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::loadWindow;
using zelmor::testing::saveScreenshot;

namespace {
const QString kWindow = QStringLiteral("qrc:/Zelmor/application/presentation/screens/startup/StartupWindow.qml");

QString labelText(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

// Configuration that names its step and then takes 200 s of virtual time.
class SlowConfiguration final : public zelmor::testing::QuietStartupServices
{
public:
    // Only a reference is kept, so the clock must outlive this object; the test declares the clock
    // first for that reason.
    explicit SlowConfiguration(VirtualClock &clock)
        : _clock(clock)
    { }
    QCoro::Task<> initConfig(std::function<void(const QString &)> step) override
    {
        // The step name comes back in the failure text, which the test expects to begin with
        // "While loading its parts: ".
        step(QStringLiteral("loading its parts"));
        co_await _clock.delay(200'000);
    }

private:
    VirtualClock &_clock;
};

// The first update answer closes for maintenance; later ones have nothing to say.
class MaintenanceOnce final : public zelmor::testing::QuietStartupServices
{
public:
    int asks = 0;
    QCoro::Task<AppUpdateAnswer> askUpdate(bool) override
    {
        AppUpdateAnswer answer;
        // The count goes up before the comparison: the first ask gives 1 == 1, so closed, and the
        // second 2 == 1, so open.
        answer.maintenanceOn = ++asks == 1;
        answer.title = QStringLiteral("Down for maintenance");
        answer.message = QStringLiteral("Back at noon.");
        co_return answer;
    }
};
} // namespace

// The window follows the start-up phase: splash (and its slow text), then the failure view.
TEST(StartupViews, SplashTurnsSlowThenShowsTheFailure)
{
    // Locals are destroyed in reverse order, so the window goes first, then the start-up object,
    // then the clock they depend on.
    VirtualClock clock;
    AppStartup startup(std::make_shared<SlowConfiguration>(clock), clock);
    auto loaded = loadWindow(kWindow, { { QStringLiteral("startup"), QVariant::fromValue(&startup) } });
    ASSERT_NE(loaded.window, nullptr);
    startup.start();

    EXPECT_EQ(labelText(loaded.find(QStringLiteral("startupSplashText"))), QStringLiteral("Getting your channels ready\u2026"));
    saveScreenshot(loaded.window, QStringLiteral("startup-splash"));

    // 20 virtual seconds pass at once; the real 20 ms after it only lets the window show the new
    // text.
    clock.advance(20'000);
    QTest::qWait(20);
    EXPECT_EQ(labelText(loaded.find(QStringLiteral("startupSplashText"))),
        QStringLiteral("Still getting ready. This is taking longer than usual\u2026"));
    saveScreenshot(loaded.window, QStringLiteral("startup-splash-slow"));

    // The virtual total is now 20 + 90 = 110 s. The configuration needs 200 s, so it is still
    // unfinished and the failure comes from the time it has taken.
    clock.advance(90'000);
    QTest::qWait(20);
    ASSERT_NE(loaded.find(QStringLiteral("startupErrorApp")), nullptr);
    EXPECT_TRUE(labelText(loaded.find(QStringLiteral("startupMessage"))).startsWith(QStringLiteral("While loading its parts: ")));
    saveScreenshot(loaded.window, QStringLiteral("startup-failed"));
}

TEST(StartupViews, ClosedServiceShowsTheGateAndCheckAgainReopens)
{
    VirtualClock clock;
    AppStartup startup(std::make_shared<MaintenanceOnce>(), clock);
    // The root view needs the whole composition; an empty page stands for it here.
    auto loaded = loadWindow(
        kWindow, { { QStringLiteral("startup"), QVariant::fromValue(&startup) }, { QStringLiteral("rootViewSource"), QUrl() } });
    ASSERT_NE(loaded.window, nullptr);
    startup.start();
    // Lets the update answer reach the window before the gate is looked up.
    QTest::qWait(20);

    auto *askAgain = loaded.find(QStringLiteral("gate-check-again"));
    ASSERT_NE(askAgain, nullptr);
    EXPECT_EQ(loaded.find(QStringLiteral("gate-not-now")), nullptr) << "maintenance offers no way past";
    saveScreenshot(loaded.window, QStringLiteral("startup-gate-maintenance"));

    // mouseClick takes window coordinates, so the button's centre is mapped to the scene first.
    QTest::mouseClick(
        loaded.window, Qt::LeftButton, {}, askAgain->mapToScene(QPointF(askAgain->width() / 2, askAgain->height() / 2)).toPoint());
    QTest::qWait(20);
    // The click asked again, and the second answer has maintenance off, so start-up goes on to
    // ready and the gate is removed.
    EXPECT_EQ(startup.phase(), AppStartup::Phase::ready);
    EXPECT_EQ(loaded.find(QStringLiteral("appGateApp")), nullptr);
}
