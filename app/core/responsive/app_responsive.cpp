/*
 * Derives layout choices from a width and hands them to QML as one map. The size class comes from
 * the width alone; gutter and list padding follow from it, while the navigation pattern and
 * breakpoint name use thresholds of their own. The binding builds a fresh value object for each
 * call and stores nothing. Two further helpers measure a round display and search the item tree.
 */
#include "core/responsive/app_responsive.h"

#include <QQuickItem>

#include <cmath>

namespace zelmor {

AppResponsive::AppResponsive(double width, double height, double textScale)
    : _width(width)
    , _height(height)
    , _textScale(textScale)
{ }

AppResponsive AppResponsive::fromConstraints(double windowWidth, double windowHeight, double textScale, double maxWidth, double maxHeight)
{
    // Each direction falls back by itself: a 1280 x 800 window with a maximum width of 400 and an
    // unbounded height gives 400 x 800.
    return AppResponsive(std::isfinite(maxWidth) ? maxWidth : windowWidth, std::isfinite(maxHeight) ? maxHeight : windowHeight, textScale);
}

AppSizeClass AppResponsive::sizeClass() const
{
    // Tested from narrow to wide, each limit belonging to the class above it: 599 is compact, 600
    // is medium.
    if (_width < 300)
        return AppSizeClass::watch;
    if (_width < 600)
        return AppSizeClass::compact;
    if (_width < 1024)
        return AppSizeClass::medium;
    if (_width < 1440)
        return AppSizeClass::expanded;
    return AppSizeClass::wide;
}

AppNavigationPattern AppResponsive::navigationPattern() const
{
    // These limits differ from the size classes past 300: a width of 700 is medium yet has the
    // bottom dock, and 1300 is expanded with the sidebar.
    if (_width < 300)
        return AppNavigationPattern::watchMenu;
    if (_width < 900)
        return AppNavigationPattern::bottomDock;
    if (_width < 1200)
        return AppNavigationPattern::rail;
    return AppNavigationPattern::sidebar;
}

double AppResponsive::gutter() const
{
    switch (sizeClass()) {
    case AppSizeClass::watch:
        return 8;
    case AppSizeClass::compact:
        return 14;
    case AppSizeClass::medium:
        return 18;
    case AppSizeClass::expanded:
    case AppSizeClass::wide:
        break;
    }
    return 24;
}

QMarginsF AppResponsive::listPadding() const
{
    const double vertical = isWatch() ? 6 : 10;
    return QMarginsF(gutter(), vertical, gutter(), vertical);
}

QString AppResponsive::sizeClassName(AppSizeClass sizeClass)
{
    // Indexed by the enum's value, so the names must stay in the order of AppSizeClass.
    static const char *names[] = { "watch", "compact", "medium", "expanded", "wide" };
    return QString::fromLatin1(names[int(sizeClass)]);
}

QString AppResponsive::navigationPatternName(AppNavigationPattern pattern)
{
    // Same order as AppNavigationPattern, for the same reason.
    static const char *names[] = { "watchMenu", "bottomDock", "rail", "sidebar" };
    return QString::fromLatin1(names[int(pattern)]);
}

QString AppResponsive::breakpointName(double width)
{
    struct Breakpoint
    {
        double start;
        const char *name;
    };
    // Must stay in falling order, since the first start reached wins: 250 gives WATCH and 150
    // gives TINY, though both are the watch size class.
    static const Breakpoint breakpoints[]
        = { { 1440, "WIDE" }, { 1024, "EXPANDED" }, { 600, "MEDIUM" }, { 300, "COMPACT" }, { 200, "WATCH" }, { 0, "TINY" } };
    for (const Breakpoint &b : breakpoints) {
        if (width >= b.start)
            return QString::fromLatin1(b.name);
    }
    // Reached by a negative width or one that is not a number.
    return QStringLiteral("TINY");
}

// Treats the display as an ellipse and takes its width at whichever edge of the band lies farther
// from the centre, scaled by the margin. For 200 x 200 with top 40 and bottom 100, d is 60, the
// root is 0.8 and the result 200 * 0.8 * 0.92 = 147.2.
double roundSafeWidth(double width, double height, double top, double bottom, double margin)
{
    const double rx = width / 2.0, ry = height / 2.0;
    // Stops an empty display before the division by ry.
    if (rx <= 0 || ry <= 0)
        return 0;
    const double d = std::max(std::abs(top - ry), std::abs(bottom - ry));
    // An edge on or past the rim leaves no width, and past it the root would be of a negative
    // number.
    if (d >= ry)
        return 0;
    return 2.0 * rx * std::sqrt(1.0 - (d / ry) * (d / ry)) * margin;
}

ResponsiveBinding::ResponsiveBinding(QObject *parent)
    : QObject(parent)
{ }

ResponsiveBinding *ResponsiveBinding::create(QQmlEngine *engine, QJSEngine *)
{
    return new ResponsiveBinding(engine);
}

QVariantMap ResponsiveBinding::of(double width, double height, double textScale) const
{
    const AppResponsive r(width, height, textScale);
    const QMarginsF padding = r.listPadding();
    // The maximum widths are infinite below 600 and reach QML as -1, so views must check for that
    // before using them as a width.
    auto bounded = [](double value) { return std::isfinite(value) ? value : -1.0; };
    return {
        { QStringLiteral("width"), width },
        { QStringLiteral("height"), height },
        { QStringLiteral("textScale"), textScale },
        { QStringLiteral("sizeClass"), AppResponsive::sizeClassName(r.sizeClass()) },
        { QStringLiteral("navigationPattern"), AppResponsive::navigationPatternName(r.navigationPattern()) },
        { QStringLiteral("isWatch"), r.isWatch() },
        { QStringLiteral("isCompact"), r.isCompact() },
        { QStringLiteral("isMedium"), r.isMedium() },
        { QStringLiteral("usesBottomNavigation"), r.usesBottomNavigation() },
        { QStringLiteral("usesPttSidePanels"), r.usesPttSidePanels() },
        { QStringLiteral("gutter"), r.gutter() },
        { QStringLiteral("listPaddingLeft"), padding.left() },
        { QStringLiteral("listPaddingTop"), padding.top() },
        { QStringLiteral("listPaddingRight"), padding.right() },
        { QStringLiteral("listPaddingBottom"), padding.bottom() },
        { QStringLiteral("maxFormWidth"), bounded(r.maxFormWidth()) },
        { QStringLiteral("maxContentWidth"), bounded(r.maxContentWidth()) },
        { QStringLiteral("isSmallThanTablet"), r.isSmallThanTablet() },
        { QStringLiteral("breakpoint"), AppResponsive::breakpointName(width) },
    };
}

double ResponsiveBinding::roundSafeWidth(double width, double height, double top, double bottom, double margin) const
{
    // The namespace is needed: the bare name would find this method and call itself without end.
    return zelmor::roundSafeWidth(width, height, top, bottom, margin);
}

double ResponsiveBinding::bottomChromeOf(QQuickItem *item) const
{
    // Starts at the item itself and climbs through its visual parents. The first one that has the
    // property wins, even with a value of 0; a null item gives 0.
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        const QVariant overhang = at->property("appBottomChromeOverhang");
        if (overhang.isValid())
            return overhang.toDouble();
    }
    return 0;
}

} // namespace zelmor
