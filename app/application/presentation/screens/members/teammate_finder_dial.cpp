/*
 * Draws a round compass dial from values set through QML properties. A property write that changes
 * a value emits lookChanged, which the constructor ties to a repaint, and paint then works from
 * the fields as they stand. It goes back to front: face, then the turned rose with its ticks and
 * letters, then the arrow, each part inside its own painter save and restore.
 */
#include "application/presentation/screens/members/teammate_finder_dial.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelmor {

TeammateFinderDial::TeammateFinderDial(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &TeammateFinderDial::lookChanged, this, [this] { update(); });
}

// A word other than these three gives 0, including the field's initial "nothing", so paint then
// stops after the rose.
double TeammateFinderDial::arrowOpacity(const QString &trust)
{
    if (trust == QLatin1String("live"))
        return 1.0;
    if (trust == QLatin1String("recent"))
        return 0.8;
    if (trust == QLatin1String("stale"))
        return 0.45;
    return 0.0;
}

void TeammateFinderDial::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    // The 6 px margin keeps the ring's stroke inside the item; a side of 12 or less leaves no
    // radius and nothing is drawn.
    const double r = side / 2 - 6;
    if (r <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // From here the origin is the dial's centre and negative y points up, so a rotation turns
    // things around the centre.
    painter->translate(width() / 2, height() / 2);

    painter->setPen(Qt::NoPen);
    painter->setBrush(_face);
    painter->drawEllipse(QPointF(0, 0), r, r);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(_ring, 1.2));
    painter->drawEllipse(QPointF(0, 0), r, r);

    painter->save();
    painter->rotate(_rose);
    // 24 ticks stand 15 degrees apart, and each sixth is a cardinal: 6 * 15 = 90 is east.
    for (int i = 0; i < 24; ++i) {
        const bool cardinal = i % 6 == 0;
        painter->save();
        painter->rotate(i * 15.0);
        painter->setPen(QPen(cardinal ? _mark : _ring, cardinal ? 2.0 : 1.0));
        const double outer = r - 4;
        painter->drawLine(QPointF(0, -outer), QPointF(0, -(outer - (cardinal ? 14 : 7))));
        painter->restore();
    }
    const char *letters[] = { "N", "E", "S", "W" };
    for (int i = 0; i < 4; ++i) {
        const double angle = i * 90.0 * M_PI / 180.0;
        const QPointF at(std::sin(angle) * (r - 30), -std::cos(angle) * (r - 30));
        painter->save();
        painter->translate(at);
        // Turned back so the letters stay upright.
        painter->rotate(-_rose);
        QFont font = painter->font();
        font.setPixelSize(13);
        font.setWeight(i == 0 ? QFont::Bold : QFont::Medium);
        painter->setFont(font);
        painter->setPen(i == 0 ? _primary : _mark);
        painter->drawText(QRectF(-10, -10, 20, 20), Qt::AlignCenter, QString::fromLatin1(letters[i]));
        painter->restore();
    }
    // Drops the rose's rotation, so _arrow is an angle from the top of the dial, not from the
    // drawn north.
    painter->restore();

    const double opacity = arrowOpacity(_trust);
    if (!_hasArrow || opacity <= 0)
        return;
    painter->save();
    painter->rotate(_arrow);
    const double tip = r - 18;
    QColor head = _primary;
    head.setAlphaF(float(opacity));
    QPainterPath path;
    path.moveTo(0, -tip);
    path.lineTo(13, -(tip - 30));
    // The notch lies 8 px nearer the tip than the barbs, which gives the head its swept-back
    // shape.
    path.lineTo(0, -(tip - 22));
    path.lineTo(-13, -(tip - 30));
    path.closeSubpath();
    painter->setPen(Qt::NoPen);
    painter->fillPath(path, head);
    QColor shaft = _primary;
    shaft.setAlphaF(float(opacity / 2));
    QPen shaftPen(shaft, 2.5);
    shaftPen.setCapStyle(Qt::RoundCap);
    painter->setPen(shaftPen);
    painter->drawLine(QPointF(0, -(tip - 26)), QPointF(0, 0));
    painter->restore();
}

} // namespace zelmor
