/*
 * Paints the talk control's three figures: an animated wave ring, the orb's face and a handset
 * glyph. The setters store an input, drop unchanged values, signal the change and request a
 * repaint with update(), so paint() works from stored fields and changes none of them. The wave
 * ring skips that repaint for history and phase while inactive. The ring and the face move the
 * origin to the item's centre first, so their radii and angles are relative to the middle, with y
 * growing downwards.
 */
#include "application/presentation/screens/ptt/widgets/talk_orb_items.h"

#include "core/theme/app_theme.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace zelmor {

namespace {

constexpr double pi = std::numbers::pi;

QColor alphaOf(const QColor &color, double alpha)
{
    return withAlpha(color, std::clamp(alpha, 0.0, 1.0));
}

// A soft line: a few wider, fainter passes under the line itself stand in for a blur.
void softStroke(QPainter *painter, const QPainterPath &path, const QColor &color, double width, double sigma)
{
    // The brush is cleared because drawPath() also fills: the wave's outer curve would otherwise
    // be filled with the band's brush, which is still set.
    painter->setBrush(Qt::NoBrush);
    // A width of 1.8 with sigma 2.4 gives a halo 6.6 wide at a fifth of the colour's alpha, drawn
    // first so the line lies on top.
    QPen halo(alphaOf(color, color.alphaF() * 0.2), width + sigma * 2);
    halo.setCapStyle(Qt::RoundCap);
    painter->setPen(halo);
    painter->drawPath(path);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->drawPath(path);
}

} // namespace

SignalWaveItem::SignalWaveItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SignalWaveItem::changedInput()
{
    Q_EMIT changed();
    update();
}

void SignalWaveItem::setAmps(const QList<double> &amps)
{
    if (_amps == amps)
        return;
    _amps = amps;
    // While inactive paint() returns at once, so new history is stored and signalled without a
    // repaint; setActive(true) repaints with it.
    if (_active)
        changedInput();
    else
        Q_EMIT changed();
}

void SignalWaveItem::setPhase(double phase)
{
    // qFuzzyCompare() works relative to the smaller value, so near 0 it would hardly ever report
    // equality; adding 1 to both sides makes the tolerance usable there.
    if (qFuzzyCompare(_phase + 1, phase + 1))
        return;
    _phase = phase;
    if (_active)
        changedInput();
    else
        Q_EMIT changed();
}

void SignalWaveItem::setAccent(const QColor &accent)
{
    if (_accent == accent)
        return;
    _accent = accent;
    changedInput();
}

void SignalWaveItem::setLevelFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (qFuzzyCompare(_levelFraction + 1, fraction + 1))
        return;
    _levelFraction = fraction;
    changedInput();
}

void SignalWaveItem::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    changedInput();
}

void SignalWaveItem::setUnit(double unit)
{
    if (qFuzzyCompare(_unit + 1, unit + 1))
        return;
    _unit = unit;
    changedInput();
}

void SignalWaveItem::paint(QPainter *painter)
{
    if (!_active)
        return;
    const double w = _unit > 0 ? _unit : width();
    const double theta = 2 * pi * _phase;
    // With w = 200 and phase 0 this gives R = 63, A = 34 and O = 63 + 34 + 11 = 108. R swings by 5
    // % three times a turn and O follows it.
    const double R = 0.315 * w * (1 + 0.05 * std::sin(3 * theta));
    const double A = 0.17 * w;
    const double O = R + A + 0.055 * w;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);

    // Level band: the older half of the history around the ring.
    const auto curve = [&](double sign) {
        QPainterPath path;
        for (int k = 0; k <= 32; ++k) {
            // Step 32 reuses sample 0 one full turn on, which closes the ring without a jump.
            // Samples beyond a short history count as silence.
            const double s = std::clamp(k % 32 < _amps.size() ? _amps[k % 32] : 0.0, 0.0, 1.0);
            const double angle = k / 32.0 * 2 * pi - pi / 2 + sign * 0.15 * theta;
            // With R = 63, A = 34 and s = 0.5 the outer radius is 63 + 0.64 * 34 = 84.76 and the
            // inner 41.24. The 0.14 keeps a thin band visible in silence.
            const double radius = R + sign * (s + 0.14) * A;
            const QPointF point(radius * std::cos(angle), radius * std::sin(angle));
            if (k == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.closeSubpath();
        return path;
    };
    const QPainterPath outer = curve(+1);
    // Both curves in one path, filled even-odd: the ring between them, without a costly subtraction.
    QPainterPath band = outer;
    band.addPath(curve(-1));
    band.setFillRule(Qt::OddEvenFill);
    painter->setPen(Qt::NoPen);
    painter->setBrush(alphaOf(_accent, 0.1 + 0.16 * _levelFraction));
    painter->drawPath(band);
    softStroke(painter, outer, alphaOf(_accent, 0.75), 1.8, 2.4);

    // Sweep: a sector trailing the turning line.
    const QRectF outerRect(-O, -O, 2 * O, 2 * O);
    const double inner = 0.98 * R;
    QPainterPath sector;
    // At phase 0.25 theta is pi / 2 and startDeg is -90, the bottom in both conventions, so the
    // sector's edge and the line meet there.
    const double startDeg = -theta * 180 / pi; // Qt counts anticlockwise, the screen clockwise.
    const double spanDeg = 0.85 * 180 / pi;
    sector.arcMoveTo(outerRect, startDeg);
    sector.arcTo(outerRect, startDeg, spanDeg);
    sector.arcTo(QRectF(-inner, -inner, 2 * inner, 2 * inner), startDeg + spanDeg, -spanDeg);
    sector.closeSubpath();
    QConicalGradient sweep(0, 0, startDeg);
    sweep.setColorAt(0, alphaOf(_accent, 0.2 + 0.18 * _levelFraction));
    sweep.setColorAt(0.85 / (2 * pi), alphaOf(_accent, 0));
    // The same colour at 1 as at 0 keeps the gradient's seam, which lies on the leading edge, from
    // showing in the smoothed border.
    sweep.setColorAt(1, alphaOf(_accent, 0.2 + 0.18 * _levelFraction));
    painter->setPen(Qt::NoPen);
    painter->setBrush(sweep);
    painter->drawPath(sector);
    QPainterPath line;
    line.moveTo(inner * std::cos(theta), inner * std::sin(theta));
    line.lineTo(O * std::cos(theta), O * std::sin(theta));
    softStroke(painter, line, alphaOf(_accent, 0.55), 1.5, 1.2);

    // Tick ring: 48 ticks, longer at the four quarters; brighter near the sweep line.
    for (int k = 0; k < 48; ++k) {
        const double angle = k / 48.0 * 2 * pi - pi / 2;
        double gap = std::fmod(std::abs(angle - theta), 2 * pi);
        // Takes the shorter way round: theta 6.22 against the tick at angle 0 differs by 6.22,
        // which becomes about 0.06 and counts as near.
        gap = std::min(gap, 2 * pi - gap);
        QPen pen(alphaOf(_accent, gap <= 0.35 ? 0.55 : 0.16), 1.2);
        painter->setPen(pen);
        const double r1 = O + 3;
        const double r2 = k % 12 == 0 ? O + 9 : O + 5;
        painter->drawLine(QPointF(r1 * std::cos(angle), r1 * std::sin(angle)), QPointF(r2 * std::cos(angle), r2 * std::sin(angle)));
    }
}

TalkOrbFace::TalkOrbFace(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template <typename T> void TalkOrbFace::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
    update();
}

void TalkOrbFace::setAccent(const QColor &value)
{
    assign(_accent, value);
}
void TalkOrbFace::setFillAlphas(const QList<double> &value)
{
    assign(_fillAlphas, value);
}
void TalkOrbFace::setRimAlpha(double value)
{
    assign(_rimAlpha, value);
}
void TalkOrbFace::setRimWidth(double value)
{
    assign(_rimWidth, value);
}
void TalkOrbFace::setGlowAlpha(double value)
{
    assign(_glowAlpha, value);
}
void TalkOrbFace::setGlowRadius(double value)
{
    assign(_glowRadius, value);
}
void TalkOrbFace::setDiameter(double value)
{
    assign(_diameter, value);
}

void TalkOrbFace::paint(QPainter *painter)
{
    const double r = _diameter / 2;
    if (r <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);
    // Glow: the accent fading out past the rim.
    const double glowOuter = r + _glowRadius;
    QRadialGradient glow(0, 0, glowOuter);
    glow.setColorAt(0, alphaOf(_accent, 0));
    // With diameter 156 and glow radius 11 the glow reaches 89 and peaks at 0.96 * 78, about 74.9,
    // just inside the rim, then fades out.
    glow.setColorAt(r / glowOuter * 0.96, alphaOf(_accent, _glowAlpha));
    glow.setColorAt(1, alphaOf(_accent, 0));
    painter->setPen(Qt::NoPen);
    painter->setBrush(glow);
    painter->drawEllipse(QPointF(0, 0), glowOuter, glowOuter);

    QRadialGradient fill(0, 0, r);
    // A list with fewer than three alphas leaves the remaining stops clear instead of reading past
    // its end.
    const auto at = [&](int i) { return i < _fillAlphas.size() ? _fillAlphas[i] : 0.0; };
    fill.setColorAt(0, alphaOf(_accent, 0));
    fill.setColorAt(0.76, alphaOf(_accent, 0));
    fill.setColorAt(0.9, alphaOf(_accent, at(0)));
    fill.setColorAt(0.97, alphaOf(_accent, at(1)));
    fill.setColorAt(1.0, alphaOf(_accent, at(2)));
    painter->setBrush(fill);
    painter->drawEllipse(QPointF(0, 0), r, r);

    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(alphaOf(_accent, _rimAlpha), _rimWidth));
    // A pen is centred on its path, so the radius is pulled in by half the width to put the line's
    // outer edge at r.
    painter->drawEllipse(QPointF(0, 0), r - _rimWidth / 2, r - _rimWidth / 2);
}

WalkieTalkieMark::WalkieTalkieMark(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void WalkieTalkieMark::setColor(const QColor &color)
{
    if (_color == color)
        return;
    _color = color;
    Q_EMIT colorChanged();
    update();
}

// Builds the outline from filled bands 6 units thick instead of pen strokes, so the whole glyph
// scales as one shape and needs just a brush.
QPainterPath WalkieTalkieMark::glyph()
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Antenna, running on into the handset's upper edge and its left edge.
    QPainterPath antenna;
    antenna.moveTo(26, 8);
    antenna.lineTo(32, 8);
    antenna.lineTo(32, 24);
    antenna.lineTo(57, 24);
    antenna.lineTo(57, 30);
    antenna.lineTo(25, 30);
    antenna.lineTo(25, 59);
    antenna.lineTo(19, 59);
    antenna.lineTo(19, 30);
    antenna.quadTo(19, 24, 26, 24);
    antenna.closeSubpath();
    path.addPath(antenna);
    // Right and lower edges with two keys on the right side.
    QPainterPath body;
    body.moveTo(63, 28);
    body.lineTo(73, 28);
    body.quadTo(81, 28, 81, 36);
    body.lineTo(81, 80);
    body.quadTo(81, 88, 73, 88);
    body.lineTo(29, 88);
    body.quadTo(21, 88, 21, 80);
    body.lineTo(21, 64);
    body.lineTo(27, 64);
    body.lineTo(27, 80);
    body.quadTo(27, 82, 29, 82);
    body.lineTo(73, 82);
    body.quadTo(75, 82, 75, 80);
    body.lineTo(75, 36);
    body.quadTo(75, 34, 73, 34);
    body.lineTo(63, 34);
    body.closeSubpath();
    path.addPath(body);
    path.addRoundedRect(QRectF(81, 46, 5, 6), 2, 2);
    path.addRoundedRect(QRectF(81, 56, 5, 6), 2, 2);
    for (double y : { 40.0, 50.0, 60.0 })
        path.addRoundedRect(QRectF(36, y, 24, 6), 3, 3);
    return path;
}

void WalkieTalkieMark::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    if (side <= 0)
        return;
    // Built once, on the first paint, and shared, as the shape depends on neither size nor colour.
    static const QPainterPath shape = glyph();
    painter->setRenderHint(QPainter::Antialiasing);
    // Centres the largest square that fits: a 48 x 60 item gives side 48, a shift of 6 down and a
    // scale of 0.5.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 96.0, side / 96.0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(_color);
    painter->drawPath(shape);
}

} // namespace zelmor
