// Work held back until the window's first frame is on screen: it waits for that frame, runs once,
// and still runs when the window never draws.
#include "core/window/first_frame.h"

#include "coro_test.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace zelmor;
namespace zt = zelmor::testing;

TEST(AfterFirstFrame, RunsOnceAfterTheFirstFrameAndNotBefore)
{
    QQuickWindow window;
    window.resize(200, 120);
    window.setColor(Qt::darkCyan);
    int runs = 0;
    int framesWhenRun = -1;
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    // A limit no test waits for: only the frame can start the work.
    afterFirstFrame(
        &window, [&] { framesWhenRun = static_cast<int>(frames.count()), ++runs; }, 600'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "nothing is drawn before the window shows";

    window.show();
    ASSERT_TRUE(zt::waitUntil([&] { return runs > 0; }, 10'000)) << "the first frame did not start the work";
    EXPECT_GE(framesWhenRun, 1);
    // Later frames start nothing more.
    auto *square = new QQuickItem(window.contentItem());
    square->setSize({ 40, 40 });
    for (int i = 0; i < 3; ++i) {
        window.update();
        const qsizetype before = frames.count();
        ASSERT_TRUE(zt::waitUntil([&] { return frames.count() > before; }, 10'000));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstFrame, AWindowThatNeverDrawsStartsTheWorkAtTheLimitOnce)
{
    QQuickWindow window;
    int runs = 0;
    afterFirstFrame(
        &window, [&] { ++runs; }, 50);
    ASSERT_TRUE(zt::waitUntil([&] { return runs > 0; }, 5'000));
    // A frame after the limit does not run it again.
    window.resize(100, 100);
    window.show();
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    ASSERT_TRUE(zt::waitUntil([&] { return frames.count() > 0; }, 10'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstFrame, NothingRunsOnceTheWindowIsGone)
{
    int runs = 0;
    {
        QQuickWindow window;
        afterFirstFrame(
            &window, [&] { ++runs; }, 20);
    }
    QTest::qWait(100);
    EXPECT_EQ(runs, 0);
}
