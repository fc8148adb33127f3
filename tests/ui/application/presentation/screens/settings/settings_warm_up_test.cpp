// The settings pages' deferred start-up: it runs once the page has slid in, or 700 ms after it
// appeared when the slide is slower, never twice, and never for a page closed while sliding.
#include "../../host_window.h"

#include <QElapsedTimer>
#include <QQuickItem>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// A navigator whose pages slide for `slideMs`; each page holds a warm-up that counts its runs.
zt::Host navigator(int slideMs)
{
    return zt::hostWindow(QStringLiteral(R"(StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        property int asked: 0
        pushEnter: Transition { NumberAnimation { property: "x"; from: stack.width; to: 0; duration: %1 } }
        pushExit: Transition { NumberAnimation { property: "x"; from: 0; to: -stack.width; duration: %1 } }
        popEnter: Transition { NumberAnimation { property: "x"; from: -stack.width; to: 0; duration: %1 } }
        popExit: Transition { NumberAnimation { property: "x"; from: 0; to: stack.width; duration: %1 } }
        initialItem: Item {}
        Component { id: page; Item { SettingsWarmUp { action: function() { stack.asked++ } } } }
        function open() { push(page) }
        function close() { pop() }
    })")
                              .arg(slideMs));
}

int asked(const zt::Host &host)
{
    return host.find(QStringLiteral("stack"))->property("asked").toInt();
}

TEST(SettingsWarmUpTest, RunsOnceAfterTheSlideOrAtTheLatest700MsAfterTheFirstFrame)
{
    struct Case
    {
        int slideMs;
        bool beforeTheSlideEnds; // the 700 ms limit comes first
    };
    for (const Case test : { Case { 300, false }, Case { 3000, true } }) {
        zt::Host host = navigator(test.slideMs);
        ASSERT_NE(host.window, nullptr);
        QQuickItem *stack = host.find(QStringLiteral("stack"));
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(stack, "open");
        ASSERT_TRUE(zt::waitUntil([&] { return asked(host) > 0; }, 3000)) << test.slideMs;
        const qint64 at = clock.elapsed();
        EXPECT_EQ(stack->property("busy").toBool(), test.beforeTheSlideEnds) << test.slideMs << " ms slide, asked after " << at << " ms";
        if (test.beforeTheSlideEnds) {
            EXPECT_GE(at, 650) << test.slideMs;
        }
        // The slide's end and the timer both come later: still once.
        zt::waitUntil([&] { return !stack->property("busy").toBool(); }, 5000);
        QTest::qWait(800);
        EXPECT_EQ(asked(host), 1) << test.slideMs;
    }
}

TEST(SettingsWarmUpTest, APageClosedWhileSlidingInNeverRunsIt)
{
    zt::Host host = navigator(400);
    ASSERT_NE(host.window, nullptr);
    QQuickItem *stack = host.find(QStringLiteral("stack"));
    QMetaObject::invokeMethod(stack, "open");
    QTest::qWait(100);
    ASSERT_TRUE(stack->property("busy").toBool());
    QMetaObject::invokeMethod(stack, "close");
    // Past the slide and past the 700 ms limit.
    QTest::qWait(1500);
    EXPECT_EQ(asked(host), 0);
}

TEST(SettingsWarmUpTest, WithoutASlideItRunsRightAway)
{
    zt::Host host = zt::hostWindow(QStringLiteral(R"(Item {
        objectName: "stack"
        property int asked: 0
        SettingsWarmUp { action: function() { parent.asked++ } }
    })"));
    ASSERT_NE(host.window, nullptr);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(zt::waitUntil([&] { return asked(host) > 0; }, 3000));
    EXPECT_LT(clock.elapsed(), 500);
    QTest::qWait(800);
    EXPECT_EQ(asked(host), 1);
}

} // namespace
