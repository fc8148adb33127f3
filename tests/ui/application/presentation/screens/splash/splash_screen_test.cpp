/*
 * Loads the onboarding screen in a host window and checks how its pages turn, how it is left and
 * which layout each window size gets. The fixture puts a recorder in place of the default
 * navigation before a test body loads the QML, so leaving the screen shows up as a route in
 * `went`. Tests look items up by object name, act on them with mouse events and then poll the
 * cubit's `currentPage()` or `went`, because the result of a click or swipe may come later. The
 * navigation and the motion override are shared by the whole process, so the fixture puts both
 * back after each test.
 */
#include "application/presentation/screens/splash/splash_cubit.h"
#include "application/presentation/widgets/intro/motion_preference.h"

#include "../../host_window.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The object name lets a test fetch the cubit that the QML itself created and give it storage or
// read its page.
const QString screenQml = QStringLiteral("SplashScreen { anchors.fill: parent; cubit: SplashCubit { objectName: \"cubit\" } }");

// Reads `text` through the QML property system, so the item's C++ type does not matter. A null
// item gives an empty string, which fails a text comparison instead of crashing.
QString textOf(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

// The first item named `name` that is shown.
QQuickItem *visibleItem(const zt::Host &host, const QString &name)
{
    // isVisible() is also false when a parent is hidden, so an item on a hidden parent counts as
    // absent. Tests rely on the null result to say that Skip is not shown.
    for (auto *item : host.window->findChildren<QQuickItem *>(name)) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

// Pages are made by the list view and found through the item tree only.
QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    // Searches depth first through childItems(), the visual tree, because a view's delegates need
    // not be QObject children that findChildren would reach. The first match is returned whether
    // or not it is visible.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (auto *child : root->childItems()) {
        if (auto *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// Gives an empty string when page 0 does not exist, so the caller's comparison fails with a
// readable message.
QString layoutOfFirstPage(const zt::Host &host)
{
    auto *page = itemNamed(host.window->contentItem(), QStringLiteral("splash-page-0"));
    return page ? page->property("layoutName").toString() : QString();
}

} // namespace

class SplashScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MotionPreference::instance().setOverride(true); // still marks: steady pictures
        // The lambda captures this fixture object, which lives for one test only; TearDown has to
        // take it out again.
        SplashCubit::setDefaultNavigate([this](const QString &route) { went << route; });
    }
    void TearDown() override
    {
        SplashCubit::setDefaultNavigate({});
        // nullopt removes the override, where false would force motion on for the tests that
        // follow.
        MotionPreference::instance().setOverride(std::nullopt);
    }
    QStringList went;
};

// Goes through pages 0, 1 and 2 with the primary button, then checks the route and the stored
// flag.
TEST_F(SplashScreenTest, ContinueThroughThePagesThenGetStarted)
{
    zt::Looks looks;
    auto host = zt::hostWindow(screenQml, 420, 760);
    ASSERT_NE(host.window, nullptr);
    auto *cubit = host.window->findChild<SplashCubit *>(QStringLiteral("cubit"));
    ASSERT_NE(cubit, nullptr);
    // The prefs belong to `looks`, so the shared_ptr gets a deleter that does nothing; the default
    // one would delete an object it does not own. `looks` is declared before `host` and is
    // therefore destroyed after it.
    cubit->setStorage(std::shared_ptr<SharedPrefsStorageService>(&looks.prefs(), [](auto *) {}));

    // Pages count from 0 and picture names from 1, so page 0 is saved as page1. Only pages 0 and 1
    // are clicked onward; page 2 is just saved, and its button is left for the checks below.
    for (int page = 0; page < 3; ++page) {
        looks.saveEach(host.window, QStringLiteral("onboarding-phone-page%1").arg(page + 1));
        QQuickItem *primary = visibleItem(host, QStringLiteral("splash-primary"));
        ASSERT_NE(primary, nullptr);
        if (page < 2) {
            EXPECT_EQ(textOf(primary), QStringLiteral("Continue"));
            EXPECT_NE(visibleItem(host, QStringLiteral("splash-skip")), nullptr);
            zt::click(host.window, primary);
            // The next round expects the new page, so a turn that does not happen within 3 s ends
            // the test here.
            ASSERT_TRUE(zt::waitUntil([&] { return cubit->currentPage() == page + 1; }, 3000));
        }
    }
    EXPECT_EQ(visibleItem(host, QStringLiteral("splash-skip")), nullptr) << "no Skip on the last page";
    QQuickItem *primary = visibleItem(host, QStringLiteral("splash-primary"));
    EXPECT_EQ(textOf(primary), QStringLiteral("Get started"));
    zt::click(host.window, primary);
    ASSERT_TRUE(zt::waitUntil([&] { return !went.isEmpty(); }, 3000));
    // Comparing the whole list also catches a second navigation recorded by this point.
    EXPECT_EQ(went, QStringList { QStringLiteral("entry") });
    EXPECT_TRUE(looks.prefs().getBoolValue(QString::fromLatin1(SplashCubit::previouslyRanKey)));
}

TEST_F(SplashScreenTest, SkipOnTheFirstPageLeavesAtOnce)
{
    zt::Looks looks;
    auto host = zt::hostWindow(screenQml, 420, 760);
    ASSERT_NE(host.window, nullptr);
    auto *cubit = host.window->findChild<SplashCubit *>(QStringLiteral("cubit"));
    cubit->setStorage(std::shared_ptr<SharedPrefsStorageService>(&looks.prefs(), [](auto *) {}));
    zt::click(host.window, visibleItem(host, QStringLiteral("splash-skip")));
    ASSERT_TRUE(zt::waitUntil([&] { return !went.isEmpty(); }, 3000));
    EXPECT_EQ(went, QStringList { QStringLiteral("entry") });
    // Still on page 0: Skip left directly and did not run through the other pages.
    EXPECT_EQ(cubit->currentPage(), 0);
    EXPECT_TRUE(looks.prefs().getBoolValue(QString::fromLatin1(SplashCubit::previouslyRanKey)));
    // The icon picture ships: no symbol stands in for it.
    ASSERT_NE(host.find(QStringLiteral("splash-icon")), nullptr);
    EXPECT_FALSE(host.find(QStringLiteral("splash-icon"))->property("failed").toBool());
    EXPECT_EQ(visibleItem(host, QStringLiteral("splash-icon-symbol")), nullptr);
}

TEST_F(SplashScreenTest, SwipingMovesThePageAndBackBringsSkipBack)
{
    auto host = zt::hostWindow(screenQml, 420, 760);
    ASSERT_NE(host.window, nullptr);
    auto *cubit = host.window->findChild<SplashCubit *>(QStringLiteral("cubit"));
    auto *pages = host.find(QStringLiteral("splash-pages"));
    ASSERT_NE(pages, nullptr);
    // Drags from the middle of the pages by `dx` in ten steps, 16 ms apart. With dx = -200 the
    // pointer moves 20 px left per step. The steps matter because a list view takes a press for a
    // drag only after the pointer has moved far enough.
    auto swipe = [&](double dx) {
        const QPointF start = pages->mapToScene(QPointF(pages->width() / 2, pages->height() / 2));
        QTest::mousePress(host.window, Qt::LeftButton, {}, start.toPoint());
        for (int i = 1; i <= 10; ++i) {
            QTest::mouseMove(host.window, (start + QPointF(dx * i / 10, 0)).toPoint(), 16);
        }
        QTest::mouseRelease(host.window, Qt::LeftButton, {}, (start + QPointF(dx, 0)).toPoint(), 16);
    };
    // A negative distance pulls the next page in; the positive one below goes back.
    swipe(-200);
    ASSERT_TRUE(zt::waitUntil([&] { return cubit->currentPage() == 1; }, 3000));
    swipe(-200);
    ASSERT_TRUE(zt::waitUntil([&] { return cubit->currentPage() == 2; }, 3000));
    EXPECT_EQ(visibleItem(host, QStringLiteral("splash-skip")), nullptr);
    swipe(200);
    ASSERT_TRUE(zt::waitUntil([&] { return cubit->currentPage() == 1; }, 3000));
    EXPECT_NE(visibleItem(host, QStringLiteral("splash-skip")), nullptr);
    EXPECT_EQ(textOf(visibleItem(host, QStringLiteral("splash-primary"))), QStringLiteral("Continue"));
}

TEST_F(SplashScreenTest, PageLayoutFollowsTheSpaceItGets)
{
    zt::Looks looks;
    struct Case
    {
        // The window size, the `layoutName` expected of page 0, and a label used in failure
        // messages and picture names. The 800 by 600 and 800 by 1000 rows differ only in height,
        // so they show that width alone does not decide the layout.
        int width, height;
        const char *layout;
        const char *name;
    };
    // A window 800 wide gives pages 720 wide after the two margins of 40.
    const Case cases[] = {
        { 800, 600, "side", "wide" },
        { 759, 700, "stacked", "narrow" },
        { 800, 1000, "stacked", "tall" },
        { 420, 330, "copy", "low" },
        { 240, 240, "compact", "watch" },
        { 200, 200, "compact", "watch-small" },
    };
    for (const auto &c : cases) {
        // Each size gets a fresh window, so no layout carries over from the case before.
        auto host = zt::hostWindow(screenQml, c.width, c.height);
        ASSERT_NE(host.window, nullptr);
        // Gives the list view time to create its first page and lay it out.
        QTest::qWait(50);
        EXPECT_EQ(layoutOfFirstPage(host), QString::fromLatin1(c.layout)) << c.name;
        if (QLatin1String(c.layout) == QLatin1String("compact")) {
            // A page area too low for a mark of 26 shows only the texts.
            auto *mark = itemNamed(host.window->contentItem(), QStringLiteral("splash-compact-mark-0"));
            auto *body = itemNamed(host.window->contentItem(), QStringLiteral("splash-compact-body-0"));
            ASSERT_NE(body, nullptr);
            EXPECT_TRUE(body->isVisible() && body->height() > 0) << c.name;
            // Of the two compact cases, the 240 window must have the mark and the 200 window must
            // not have the item at all, so null is a correct result there.
            EXPECT_EQ(mark != nullptr, c.width >= 240) << c.name;
            if (mark) {
                EXPECT_GE(mark->width(), 26) << c.name;
            }
        }
        looks.saveEach(host.window, QStringLiteral("onboarding-%1").arg(QString::fromLatin1(c.name)));
    }
}
