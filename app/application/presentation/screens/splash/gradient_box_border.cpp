/*
 * Paints a box outline whose colour runs from top to bottom. The setters store a value and emit
 * changed() only when it differs, and the constructor ties that signal to update(), which
 * schedules the repaint.
 */
#include "gradient_box_border.h"

#include <QLinearGradient>
#include <QPainter>

namespace zelmor {

GradientBoxBorder::GradientBoxBorder(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &GradientBoxBorder::changed, this, [this] { update(); });
}

void GradientBoxBorder::paint(QPainter *painter)
{
    if (_width <= 0 || width() <= 0 || height() <= 0)
        return;
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, _top);
    gradient.setColorAt(1, _bottom);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QBrush(gradient), _width));
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width to keep the stroke
    // inside the item. With width 4 on a 100 by 50 item the box runs from 2,2 to 98,48, and a
    // radius of 10 becomes 8.
    const QRectF box = QRectF(0, 0, width(), height()).adjusted(_width / 2, _width / 2, -_width / 2, -_width / 2);
    if (_radius > 0)
        painter->drawRoundedRect(box, std::max(0.0, _radius - _width / 2), std::max(0.0, _radius - _width / 2));
    else
        painter->drawRect(box);
}

void GradientBoxBorder::setTopColor(const QColor &color)
{
    if (color != _top) {
        _top = color;
        Q_EMIT changed();
    }
}

void GradientBoxBorder::setBottomColor(const QColor &color)
{
    if (color != _bottom) {
        _bottom = color;
        Q_EMIT changed();
    }
}

void GradientBoxBorder::setBorderWidth(double width)
{
    if (width != _width) {
        _width = width;
        Q_EMIT changed();
    }
}

void GradientBoxBorder::setRadius(double radius)
{
    if (radius != _radius) {
        _radius = radius;
        Q_EMIT changed();
    }
}

} // namespace zelmor
