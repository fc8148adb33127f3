// A route's screen that cannot be built shows the build-error fallback instead of a blank page;
// the focus the router gives the page reaches its screen.
#include "../../application/presentation/host_window.h"

#include <QFile>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::hostWindow;
using zelmor::testing::saveScreenshot;

// Writes one QML file per case, loads it through a RouteScreenHost and expects one of two items to
// show: the screen if it builds, the fallback if it does not.
TEST(RouteScreenHost, AScreenThatCannotBeBuiltShowsTheFallback)
{
    struct Case
    {
        const char *name;
        const char *qml;
        bool builds;
    };
    // The three failures come at different stages: the missing brace stops the parser, the unknown
    // type stops the compile, and the required property fails only when the item is created,
    // because nothing supplies target.
    const Case cases[] = {
        { "builds", "import QtQuick\nItem { objectName: \"the-screen\"; property var page }\n", true },
        { "syntax error", "import QtQuick\nItem { objectName: \"the-screen\" \n", false },
        { "unknown type", "import QtQuick\nNoSuchView { objectName: \"the-screen\" }\n", false },
        { "required input missing",
            "import QtQuick\nItem { objectName: \"the-screen\"; property var page; required property int target }\n", false },
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        // The loop variable must stay a reference: its distance from the array start is the case's
        // index, giving Screen0.qml to Screen3.qml. Each case thus has its own URL and cannot be
        // served a component cached for another.
        const QString path = dir.filePath(QStringLiteral("Screen%1.qml").arg(&c - cases));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.qml);
        // Closed before the host loads it, so that the buffered text is on disk.
        file.close();
        auto host = hostWindow(
            QStringLiteral("RouteScreenHost { anchors.fill: parent; source: \"%1\" }").arg(QUrl::fromLocalFile(path).toString()));
        ASSERT_NE(host.window, nullptr) << c.name;
        QTest::qWait(20);
        QQuickItem *fallback = host.find(QStringLiteral("buildErrorFallback"));
        QQuickItem *screen = host.find(QStringLiteral("the-screen"));
        // A screen that was never created and one that is hidden both count as not shown.
        EXPECT_EQ(screen != nullptr && screen->isVisible(), c.builds) << c.name;
        EXPECT_EQ(fallback != nullptr && fallback->isVisible(), !c.builds) << c.name;
        if (!c.builds && fallback) {
            EXPECT_GT(fallback->width(), 0) << c.name << ": the fallback fills the page";
            if (&c == &cases[1])
                saveScreenshot(host.window, QStringLiteral("route-build-error"));
        }
    }
}

TEST(RouteScreenHost, TheFocusGivenToThePageReachesItsScreen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FocusedScreen.qml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nFocusScope { objectName: \"the-screen\"; property var page; focus: true }\n");
    file.close();
    auto host = hostWindow(QStringLiteral("RouteScreenHost { objectName: \"the-host\"; anchors.fill: parent; focus: true; source: \"%1\" }")
                               .arg(QUrl::fromLocalFile(path).toString()));
    ASSERT_NE(host.window, nullptr);
    // Active focus exists only in an active window; without this neither the host nor the screen
    // would report it.
    host.window->requestActivate();
    QTest::qWait(20);
    QQuickItem *screen = host.find(QStringLiteral("the-screen"));
    ASSERT_NE(screen, nullptr);
    // Asserted first, so that a failure on the next line means the host kept the focus and not
    // that it never had it.
    ASSERT_TRUE(host.find(QStringLiteral("the-host"))->hasActiveFocus());
    EXPECT_TRUE(screen->hasActiveFocus()) << "the focus stops at the host";
    // A focus scope also reports active focus when something inside it holds it; this check ties
    // the focus to the screen itself.
    EXPECT_EQ(host.window->activeFocusItem(), screen);
}
