/*
 * Checks how a window size turns into layout choices: size class, navigation pattern, gutters,
 * padding and maximum widths. Width alone decides the class, and most other values are compared
 * against that same width. Constraints from a surrounding layout can replace either dimension
 * before this happens. A separate function works out how wide content may be on a round screen.
 */
#include "core/responsive/app_responsive.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zelmor;

TEST(AppResponsive, widthDecidesSizeClassAndNavigationPattern)
{
    struct Case
    {
        double width;
        AppSizeClass size;
        AppNavigationPattern navigation;
        double gutter;
        const char *breakpoint;
    };
    using S = AppSizeClass;
    using N = AppNavigationPattern;
    // Widths sit on both sides of each limit, and a limit belongs to the upper range: 299 is
    // watch, 300 compact. Size class and navigation change at different widths: 900 switches the
    // dock to a rail while the class stays medium, and 1200 brings the sidebar while it stays
    // expanded.
    const Case cases[] = {
        { 199, S::watch, N::watchMenu, 8, "TINY" },
        { 299, S::watch, N::watchMenu, 8, "WATCH" },
        { 300, S::compact, N::bottomDock, 14, "COMPACT" },
        { 599, S::compact, N::bottomDock, 14, "COMPACT" },
        { 600, S::medium, N::bottomDock, 18, "MEDIUM" },
        { 899, S::medium, N::bottomDock, 18, "MEDIUM" },
        { 900, S::medium, N::rail, 18, "MEDIUM" },
        { 1023, S::medium, N::rail, 18, "MEDIUM" },
        { 1024, S::expanded, N::rail, 24, "EXPANDED" },
        { 1199, S::expanded, N::rail, 24, "EXPANDED" },
        { 1200, S::expanded, N::sidebar, 24, "EXPANDED" },
        { 1439, S::expanded, N::sidebar, 24, "EXPANDED" },
        { 1440, S::wide, N::sidebar, 24, "WIDE" },
        { 1500, S::wide, N::sidebar, 24, "WIDE" },
    };
    for (const Case &c : cases) {
        // Height and text scale never change the class.
        const AppResponsive r(c.width, 10, 3.0);
        EXPECT_EQ(r.sizeClass(), c.size) << c.width;
        EXPECT_EQ(r.navigationPattern(), c.navigation) << c.width;
        EXPECT_EQ(r.gutter(), c.gutter) << c.width;
        EXPECT_EQ(AppResponsive::breakpointName(c.width), QString::fromLatin1(c.breakpoint)) << c.width;
        EXPECT_EQ(r.usesBottomNavigation(), c.navigation == N::bottomDock) << c.width;
        EXPECT_EQ(r.usesPttSidePanels(), c.navigation == N::sidebar) << c.width;
        EXPECT_EQ(r.isSmallThanTablet(), c.width < 600) << c.width;
        // Below 600 a form has no maximum width, which is expressed as infinity rather than zero.
        EXPECT_EQ(std::isinf(r.maxFormWidth()), c.width < 600) << c.width;
        if (c.width >= 600) {
            EXPECT_EQ(r.maxFormWidth(), 760);
            EXPECT_EQ(r.maxContentWidth(), 1120);
        }
    }
    // Margins are left, top, right, bottom. The sides equal the gutter of the class, 8 and 14.
    EXPECT_EQ(AppResponsive(250, 250).listPadding(), QMarginsF(8, 6, 8, 6));
    EXPECT_EQ(AppResponsive(400, 800).listPadding(), QMarginsF(14, 10, 14, 10));
}

TEST(AppResponsive, constraintsReplaceTheWindowOnlyWhereFinite)
{
    // The width of 500 replaces the window's 1200 and makes the class compact, while the unbounded
    // height falls back to the window's 800.
    const auto inList = AppResponsive::fromConstraints(1200, 800, 1.0, 500, AppResponsive::unbounded);
    EXPECT_EQ(inList.width(), 500);
    EXPECT_EQ(inList.height(), 800);
    EXPECT_EQ(inList.sizeClass(), AppSizeClass::compact);
    // The reverse: an infinite width must not reach the size class, so the window's 1200 is kept.
    const auto unbounded = AppResponsive::fromConstraints(1200, 800, 1.0, AppResponsive::unbounded, 300);
    EXPECT_EQ(unbounded.width(), 1200);
    EXPECT_EQ(unbounded.height(), 300);
}

TEST(AppResponsive, roundSafeWidth)
{
    // At the centre the chord is the full 200, and without an explicit factor 184 remains, which
    // is 0.92 of it.
    EXPECT_DOUBLE_EQ(roundSafeWidth(200, 200, 100, 100), 184);
    // A band that starts at the very top touches the circle in a single point, so no width is
    // left.
    EXPECT_DOUBLE_EQ(roundSafeWidth(200, 200, 0, 50), 0);
    // A screen without width gives 0 whatever the band.
    EXPECT_DOUBLE_EQ(roundSafeWidth(0, 200, 100, 100), 0);
    // 60 from the centre on a radius of 100: a chord of 2 x 100 x 0.8.
    EXPECT_NEAR(roundSafeWidth(200, 200, 40, 120, 0.96), 2 * 100 * 0.8 * 0.96, 1e-9);
}
