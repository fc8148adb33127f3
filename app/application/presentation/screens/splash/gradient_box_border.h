#pragma once

#include <QColor>
#include <QQmlEngine>
#include <QQuickPaintedItem>

namespace zelmor {

// A box border drawn as one stroke filled with a vertical linear gradient, laid over the box.
class GradientBoxBorder : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // Gradient colours at the top and the bottom of the box.
    Q_PROPERTY(QColor topColor MEMBER _top WRITE setTopColor NOTIFY changed)
    Q_PROPERTY(QColor bottomColor MEMBER _bottom WRITE setBottomColor NOTIFY changed)
    // Stroke width; the border's insets are this on all four sides.
    Q_PROPERTY(double borderWidth MEMBER _width WRITE setBorderWidth NOTIFY changed)
    // Corner radius of the box; 0 draws a plain rectangle.
    Q_PROPERTY(double radius MEMBER _radius WRITE setRadius NOTIFY changed)

public:
    explicit GradientBoxBorder(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    void setTopColor(const QColor &color);
    void setBottomColor(const QColor &color);
    void setBorderWidth(double width);
    void setRadius(double radius);

Q_SIGNALS:
    void changed();

private:
    QColor _top;
    QColor _bottom;
    double _width = 1;
    double _radius = 0;
};

} // namespace zelmor
