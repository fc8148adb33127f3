/*
 * Shows the three intro marks side by side and checks that they follow the motion setting and the
 * theme. Both tests force the motion setting through the process-wide MotionPreference and end by
 * clearing it, so that later tests start without an override.
 */
#include "application/presentation/widgets/intro/intro_mark_view.h"
#include "application/presentation/widgets/intro/motion_preference.h"

#include "../host_window.h"

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The row is 3 * 180 + 2 * 16 = 572 wide, which fits the 620 wide window.
const QString marks = QStringLiteral(R"(
    Row {
        anchors.centerIn: parent
        spacing: 16
        IntroMarkView { objectName: "mark-transmission"; mark: IntroMark.Transmission; side: 180 }
        IntroMarkView { objectName: "mark-approval"; mark: IntroMark.Approval; side: 180 }
        IntroMarkView { objectName: "mark-position"; mark: IntroMark.Position; side: 180 }
    })");

// Gives null when the named item is not an IntroMarkView.
IntroMarkView *markView(const zt::Host &host, const char *name)
{
    return qobject_cast<IntroMarkView *>(host.find(QString::fromLatin1(name)));
}

} // namespace

TEST(IntroMarks, RunOnTheirCycleAndHoldStillWhenAnimationsAreOff)
{
    // false forces motion on, whatever the desktop asks for.
    MotionPreference::instance().setOverride(false);
    zt::Looks looks;
    auto host = zt::hostWindow(marks, 620, 240);
    ASSERT_NE(host.window, nullptr);
    auto *transmission = markView(host, "mark-transmission");
    ASSERT_NE(transmission, nullptr);
    EXPECT_EQ(transmission->width(), 180);
    EXPECT_TRUE(transmission->running());
    EXPECT_TRUE(transmission->motion());
    // Only a difference is checked after the wait, because a value that runs in a cycle can also
    // come back lower.
    const double before = transmission->t();
    QTest::qWait(250);
    EXPECT_NE(transmission->t(), before) << "t moves with the cycle";
    looks.saveEach(host.window, QStringLiteral("intro-marks-moving"));

    // The desktop asks for no animations: every mark stops in its still pose.
    MotionPreference::instance().setOverride(true);
    // No wait comes before these checks, so the marks have to stop within the setOverride call.
    // Stopping also puts `t` back to exactly 0.
    for (const char *name : { "mark-transmission", "mark-approval", "mark-position" }) {
        auto *view = markView(host, name);
        EXPECT_FALSE(view->running()) << name;
        EXPECT_FALSE(view->motion()) << name;
        EXPECT_EQ(view->t(), 0.0) << name;
    }
    looks.saveEach(host.window, QStringLiteral("intro-marks-still"));

    // Back on: the cycle restarts.
    MotionPreference::instance().setOverride(false);
    EXPECT_TRUE(transmission->running());
    MotionPreference::instance().setOverride(std::nullopt);
}

TEST(IntroMarks, ThemeSwitchRepaintsInTheNewColoursAtOnce)
{
    // With the marks still, the disc stays under the one pixel that is sampled.
    MotionPreference::instance().setOverride(true);
    zt::Looks looks;
    looks.set(false, QStringLiteral("en"));
    auto host = zt::hostWindow(marks, 620, 240);
    ASSERT_NE(host.window, nullptr);
    auto *transmission = markView(host, "mark-transmission");
    // The talker disc sits at (50, 46) hundredths of the side.
    const QPoint talker = transmission->mapToScene(QPointF(90, 82.8)).toPoint();
    // The point above is 180 * 0.50 = 90 across and 180 * 0.46 = 82.8 down. The wait lets the
    // window draw before the first grab.
    QTest::qWait(50);
    const QColor light = host.window->grabWindow().pixelColor(talker);
    // rgb() leaves out alpha, so only the colour channels are compared.
    EXPECT_EQ(light.rgb(), AppThemeBinding::instance().primary().rgb());
    looks.set(true, QStringLiteral("en"));
    // Grabbed straight after the switch, so a mark that kept its old picture for one more frame
    // would fail here.
    const QColor dark = host.window->grabWindow().pixelColor(talker);
    EXPECT_EQ(dark.rgb(), AppThemeBinding::instance().primary().rgb());
    // Makes sure the two themes differ in this colour; if they did not, the checks above would
    // pass without a repaint.
    EXPECT_NE(light.rgb(), dark.rgb());
    looks.set(false, QStringLiteral("en"));
    MotionPreference::instance().setOverride(std::nullopt);
}
