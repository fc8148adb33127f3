#pragma once

#include <QMarginsF>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

#include <limits>

#include <QQuickItem>

namespace zelmor {

enum class AppSizeClass { watch, compact, medium, expanded, wide };
enum class AppNavigationPattern { watchMenu, bottomDock, rail, sidebar };

// How a screen lays itself out, from the width it is given. Height and text scale never change
// the size class.
class AppResponsive
{
public:
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

    AppResponsive(double width, double height, double textScale = 1.0);
    // As of the window, but with the width and height of layout constraints when they are finite.
    static AppResponsive fromConstraints(double windowWidth, double windowHeight, double textScale, double maxWidth, double maxHeight);

    [[nodiscard]] double width() const { return _width; }
    [[nodiscard]] double height() const { return _height; }
    [[nodiscard]] double textScale() const { return _textScale; }

    [[nodiscard]] AppSizeClass sizeClass() const;
    [[nodiscard]] AppNavigationPattern navigationPattern() const;
    [[nodiscard]] bool isWatch() const { return sizeClass() == AppSizeClass::watch; }
    [[nodiscard]] bool isCompact() const { return sizeClass() == AppSizeClass::compact; }
    [[nodiscard]] bool isMedium() const { return sizeClass() == AppSizeClass::medium; }
    [[nodiscard]] bool usesBottomNavigation() const { return navigationPattern() == AppNavigationPattern::bottomDock; }
    [[nodiscard]] bool usesPttSidePanels() const { return navigationPattern() == AppNavigationPattern::sidebar; }
    [[nodiscard]] double gutter() const;
    // Left and right: the gutter; top and bottom: 6 on a watch, else 10.
    [[nodiscard]] QMarginsF listPadding() const;
    [[nodiscard]] double maxFormWidth() const { return _width >= 600 ? 760 : unbounded; }
    [[nodiscard]] double maxContentWidth() const { return _width >= 600 ? 1120 : unbounded; }

    // Width below 600: a watch or a phone-sized window.
    [[nodiscard]] bool isSmallThanTablet() const { return _width < 600; }

    static QString sizeClassName(AppSizeClass sizeClass);
    static QString navigationPatternName(AppNavigationPattern pattern);
    // Name of the root frame's breakpoint for a width: TINY, WATCH, COMPACT, MEDIUM, EXPANDED, WIDE.
    static QString breakpointName(double width);

private:
    double _width;
    double _height;
    double _textScale;
};

// The widest horizontal band inside a round display of `width` x `height` between two heights
// measured from its top edge.
double roundSafeWidth(double width, double height, double top, double bottom, double margin = 0.92);

// What QML reads: the responsive values of a size, the window's bottom-chrome overhang.
class ResponsiveBinding : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Responsive)
    QML_SINGLETON

public:
    static ResponsiveBinding *create(QQmlEngine *, QJSEngine *);

    // The values of AppResponsive for a size: sizeClass, navigationPattern, isWatch, isCompact,
    // isMedium, usesBottomNavigation, usesPttSidePanels, gutter, listPadding{Left,Top,Right,Bottom},
    // maxFormWidth, maxContentWidth (-1 when unbounded), isSmallThanTablet, breakpoint.
    Q_INVOKABLE QVariantMap of(double width, double height, double textScale = 1.0) const;
    Q_INVOKABLE bool isWatchDisplay(double windowWidth) const { return AppResponsive(windowWidth, 0).isWatch(); }
    Q_INVOKABLE double roundSafeWidth(double width, double height, double top, double bottom, double margin = 0.92) const;
    // The overhang of the nearest AppBottomChrome above `item`, or 0.
    Q_INVOKABLE double bottomChromeOf(QQuickItem *item) const;

private:
    explicit ResponsiveBinding(QObject *parent);
};

} // namespace zelmor
