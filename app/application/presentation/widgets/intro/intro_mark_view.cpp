/*
 * Draws three small vector marks and animates them inside a Qt Quick item. The painter struct
 * holds the whole drawing state, and the view changes it by copying it, editing the copy and
 * handing that to show(), which stores it, emits the signals for frame and motion changes and asks
 * for a repaint. Animation ticks, theme changes and a new mark all take that path. The animation
 * starts or stops when the item is completed, enters a window or hears that the motion preference
 * changed.
 */
#include "intro_mark_view.h"

#include "core/theme/app_theme_controller.h"
#include "motion_preference.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {

double fraction(double value)
{
    return value - std::floor(value);
}

// Scales the alpha the colour already has instead of replacing it, so a translucent theme colour
// stays proportionally fainter.
QColor faded(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

// Alpha is mixed along with the colour channels; v = 0 gives a and v = 1 gives b.
QColor lerp(const QColor &a, const QColor &b, double v)
{
    auto mix = [v](float x, float y) { return x + (y - x) * float(v); };
    QColor c;
    c.setRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()), mix(a.alphaF(), b.alphaF()));
    return c;
}

QPen stroke(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Leaves its own pen and brush on the painter, as ring() does, so callers set theirs again before
// drawing anything else.
void disc(QPainter &painter, QPointF centre, double radius, const QColor &color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
}

void ring(QPainter &painter, QPointF centre, double radius, const QPen &pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
}

// Approval grid, in hundredths of the side.
constexpr double tileSide = 21;
constexpr double tilePitch = 29;
// Three tiles span 2 * 29 + 21 = 79, which leaves a margin of 10.5 on both sides of the 100-unit
// square.
constexpr double gridOrigin = 10.5;

} // namespace

// Transmission has no pulse when motion is off, whereas Position then freezes at 0.55, so it has a
// value in both cases and position() relies on that.
std::optional<double> IntroMarkPainter::pulsePhase() const
{
    switch (mark) {
    case IntroMark::Transmission:
        return motion ? std::optional<double>(fraction(2 * t)) : std::nullopt;
    case IntroMark::Position:
        return motion ? fraction(1.6 * t) : 0.55;
    case IntroMark::Approval:
        break;
    }
    return std::nullopt;
}

std::array<double, 3> IntroMarkPainter::approvalRowLight() const
{
    // The moving scan line goes from -10.5 to 110.5, starting and ending outside the square. At
    // rest it sits at 21, the centre of the top row.
    const double scan = motion ? gridOrigin - tileSide + 121 * fraction(1.4 * t) : gridOrigin + tileSide / 2;
    std::array<double, 3> light {};
    for (int row = 0; row < 3; ++row) {
        const double centre = gridOrigin + row * tilePitch + tileSide / 2;
        // Light falls off linearly to nothing 33.6 units from the scan line. At rest the rows,
        // centred on 21, 50 and 79, get 1, about 0.14 and 0.
        light[row] = std::clamp(1 - std::abs(scan - centre) / 33.6, 0.0, 1.0);
    }
    return light;
}

void IntroMarkPainter::paint(QPainter &painter, const QSizeF &size) const
{
    // The mark is fitted to the shorter side and centred: 200 by 100 gives s = 100, a shift of 50
    // to the right and u = 1, where u is a hundredth of the side.
    const double s = std::min(size.width(), size.height());
    if (s <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((size.width() - s) / 2, (size.height() - s) / 2);
    const double u = s / 100;
    switch (mark) {
    case IntroMark::Transmission:
        transmission(painter, u);
        break;
    case IntroMark::Approval:
        approval(painter, u);
        break;
    case IntroMark::Position:
        position(painter, u);
        break;
    }
    painter.restore();
}

// Exact comparison is enough because the values are copied from the previous state, not
// recomputed. A new field that affects the picture must be added here, or changing it would not
// trigger a repaint.
bool IntroMarkPainter::shouldRepaint(const IntroMarkPainter &previous) const
{
    return t != previous.t || motion != previous.motion || mark != previous.mark || primary != previous.primary
        || onSurface != previous.onSurface;
}

void IntroMarkPainter::transmission(QPainter &painter, double u) const
{
    const QPointF c(50 * u, 46 * u);
    painter.setBrush(Qt::NoBrush);
    for (int k = 0; k < 3; ++k) {
        const double r = (16 + 11 * k) * u;
        painter.setPen(stroke(faded(primary, 0.92 - 0.18 * k), (4.2 - 0.6 * k) * u));
        // drawArc takes sixteenths of a degree, hence the factor 16. The two arcs cover -54 to 54
        // and 126 to 234 degrees, leaving gaps at top and bottom.
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        // Symmetric about the horizontal axis, so the sense of the angles does not matter.
        painter.drawArc(box, -54 * 16, 108 * 16);
        painter.drawArc(box, 126 * 16, 108 * 16);
    }
    // The ring grows from radius 14 to 48 while fading to nothing, so it vanishes before the phase
    // restarts. It is drawn before the centre disc, which stays on top.
    if (const auto m = pulsePhase())
        ring(painter, c, (14 + 34 * *m) * u, QPen(faded(primary, 0.55 * (1 - *m)), 2.6 * u));
    disc(painter, c, 8.5 * u, primary);
    ring(painter, c, 8.5 * u, QPen(faded(primary, 0.35), 1.6 * u));

    painter.setPen(Qt::NoPen);
    for (int k = 0; k < 5; ++k) {
        const double w = k == 2 ? 15 : 9;
        const double x = 50 + 15 * (k - 2);
        painter.setBrush(k == 2 ? primary : faded(onSurface, 0.34));
        painter.drawRoundedRect(QRectF((x - w / 2) * u, 88 * u, w * u, 3.2 * u), 1.6 * u, 1.6 * u);
    }
}

void IntroMarkPainter::approval(QPainter &painter, double u) const
{
    const auto light = approvalRowLight();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF tile((gridOrigin + column * tilePitch) * u, (gridOrigin + row * tilePitch) * u, tileSide * u, tileSide * u);
            // The centre tile is always filled and ticked, so the row light affects only the other
            // eight.
            if (row == 1 && column == 1) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(primary);
                painter.drawRoundedRect(tile, 5 * u, 5 * u);
                tick(painter, tile, u);
                continue;
            }
            const double v = light[row];
            // Set for each tile because disc() below leaves the painter without a pen.
            painter.setPen(QPen(lerp(faded(onSurface, 0.38), faded(primary, 0.95), v), 2.3 * u));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(tile, 5 * u, 5 * u);
            disc(painter, tile.center(), 2.4 * u, faded(onSurface, 0.3 + 0.45 * v));
        }
    }
}

void IntroMarkPainter::tick(QPainter &painter, const QRectF &tile, double u)
{
    auto at = [&tile](double x, double y) { return QPointF(tile.left() + x * tile.width(), tile.top() + y * tile.height()); };
    QPainterPath path(at(0.28, 0.52));
    path.lineTo(at(0.44, 0.68));
    path.lineTo(at(0.74, 0.34));
    painter.setPen(stroke(QColor::fromRgba(tickColor), 3 * u));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void IntroMarkPainter::position(QPainter &painter, double u) const
{
    const QRectF panel(8 * u, 12 * u, 84 * u, 76 * u);
    auto at = [&panel](double x, double y) { return QPointF(panel.left() + x * panel.width(), panel.top() + y * panel.height()); };
    QPainterPath outline;
    outline.addRoundedRect(panel, 7 * u, 7 * u);

    // The clip trims grid lines and road to the rounded panel. It is dropped before the outline is
    // drawn, since it would cut off the outer half of that stroke.
    painter.save();
    painter.setClipPath(outline);
    painter.setPen(QPen(faded(onSurface, 0.24), 1.3 * u));
    for (int q = 1; q <= 3; ++q) {
        painter.drawLine(at(q / 4.0, 0), at(q / 4.0, 1));
        painter.drawLine(at(0, q / 4.0), at(1, q / 4.0));
    }
    QPainterPath road(at(0, 0.76));
    road.quadTo(panel.center() + QPointF(0, 4 * u), at(1, 0.22));
    painter.setPen(stroke(faded(onSurface, 0.26), 3 * u));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(road);
    painter.restore();

    painter.setPen(QPen(faded(onSurface, 0.34), 1.9 * u));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    const QPointF self = at(0.34, 0.70);
    const QPointF teammates[] = { at(0.26, 0.30), at(0.74, 0.24), at(0.68, 0.72) };
    painter.setPen(stroke(faded(primary, 0.6), 1.7 * u));
    // Drawn before the discs, so they cover both ends of the line.
    painter.drawLine(self, teammates[1]);
    for (const QPointF &mate : teammates) {
        disc(painter, mate, 4.8 * u, faded(primary, 0.95));
        ring(painter, mate, 4.4 * u, QPen(faded(primary, 0.3), 1.4 * u));
    }
    // Dereferenced unchecked: paint() comes here only for the Position mark, which has a phase
    // even at rest.
    const double m = *pulsePhase();
    ring(painter, self, (6 + 16 * m) * u, QPen(faded(primary, 0.5 * (1 - m)), 1.8 * u));
    disc(painter, self, 5.6 * u, primary);
    ring(painter, self, 5.6 * u, QPen(faded(onSurface, 0.2), 2.2 * u));
}

IntroMarkView::IntroMarkView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Decorative only: the pages hide it from assistive technology.
    applyTheme();
    connect(&AppThemeBinding::instance(), &AppThemeBinding::changed, this, [this] { applyTheme(); });
    connect(&MotionPreference::instance(), &MotionPreference::changed, this, [this] { followSurroundings(); });
    connect(this, &QQuickItem::widthChanged, this, [this] { updateSize(); });
    updateSize();
}

IntroMarkView::~IntroMarkView() = default;

void IntroMarkView::setMark(IntroMark mark)
{
    if (mark == _painter.mark)
        return;
    IntroMarkPainter next = _painter;
    next.mark = mark;
    show(next);
    Q_EMIT markChanged();
}

void IntroMarkView::setSide(double side)
{
    if (qFuzzyCompare(side, _side))
        return;
    _side = side;
    updateSize();
    Q_EMIT sideChanged();
}

// The animation is created lazily, so a null pointer counts as not running.
bool IntroMarkView::running() const
{
    return _life && _life->state() == QAbstractAnimation::Running;
}

void IntroMarkView::paint(QPainter *painter)
{
    _painter.paint(*painter, size());
}

void IntroMarkView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // The window is null when the item leaves a scene, and nothing needs starting then.
    if (change == ItemSceneChange && value.window)
        followSurroundings();
}

void IntroMarkView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    followSurroundings();
}

void IntroMarkView::followSurroundings()
{
    const bool off = MotionPreference::instance().animationsOff();
    if (off) {
        // Stopped before t is reset, so no later tick can move the still pose away from 0.
        if (_life)
            _life->stop();
        IntroMarkPainter next = _painter;
        next.t = 0;
        next.motion = false;
        show(next);
    } else {
        if (!_life) {
            _life = new QVariantAnimation(this);
            _life->setStartValue(0.0);
            _life->setEndValue(1.0);
            _life->setDuration(cycleMs);
            _life->setLoopCount(-1);
            connect(_life, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                // Copies the current state on each tick, so a mark or theme change made in
                // mid-cycle is kept.
                IntroMarkPainter next = _painter;
                next.t = value.toDouble();
                show(next);
            });
        }
        if (_life->state() != QAbstractAnimation::Running)
            _life->start();
        // Copied only after start(), so a value the animation has already delivered is not
        // overwritten.
        IntroMarkPainter next = _painter;
        next.motion = true;
        show(next);
    }
}

void IntroMarkView::applyTheme()
{
    const auto &binding = AppThemeBinding::instance();
    IntroMarkPainter next = _painter;
    next.primary = binding.primary();
    next.onSurface = binding.onSurface();
    show(next);
}

void IntroMarkView::updateSize()
{
    if (_side >= 0)
        setImplicitSize(_side, _side);
    else
        setImplicitHeight(width());
}

void IntroMarkView::show(IntroMarkPainter next)
{
    // The differences are taken before _painter is replaced, and signals go out after it, so
    // handlers read the new values. A colour change alone repaints without a signal.
    const bool repaint = next.shouldRepaint(_painter);
    const bool motionChanged = next.motion != _painter.motion;
    const bool frame = next.t != _painter.t;
    _painter = next;
    // The local flag hides the signal of the same name, hence the explicit this.
    if (motionChanged)
        Q_EMIT this->motionChanged();
    if (frame)
        Q_EMIT frameChanged();
    if (repaint)
        update();
}

} // namespace zelmor
