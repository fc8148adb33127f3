#pragma once

// What a window draws at a point of an item, for checks that a control is filled.
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>

namespace zelmor::testing {

// The colour the window draws a few points inside the item's left edge, on its middle line: a
// filled button's fill.
inline QColor drawnInside(QQuickWindow *window, QQuickItem *item)
{
    if (!window || !item)
        return {};
    const QPointF at = item->mapToScene(QPointF(8, item->height() / 2));
    const QImage image = window->grabWindow();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
}

inline bool nearColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
}

} // namespace zelmor::testing
