/*
 * Paints a flat disc for an ordinary rank and a glow with a shaded disc on top for a precious one.
 * The setters skip equal values, otherwise signal and ask for a repaint. One signal serves all
 * properties because precious and the glow margin are derived from the stored rank, team rank and
 * band.
 */
#include "core/rank/rank_ring_disc.h"

#include "core/rank/rank.h"

#include <QPainter>
#include <QRadialGradient>

namespace zelmor {

namespace {

// Blends each channel by t, 0 giving the colour and 1 the target, and keeps the colour's own
// alpha.
QColor towards(const QColor &colour, const QColor &target, double t)
{
    const auto mix = [t](double from, double to) { return from + (to - from) * t; };
    return QColor::fromRgbF(float(mix(colour.redF(), target.redF())), float(mix(colour.greenF(), target.greenF())),
        float(mix(colour.blueF(), target.blueF())), colour.alphaF());
}

} // namespace

RankRingDisc::RankRingDisc(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RankRingDisc::setRank(int rank)
{
    if (_rank == rank)
        return;
    _rank = rank;
    emit lookChanged();
    update();
}

void RankRingDisc::setTeamRank(int teamRank)
{
    if (_teamRank == teamRank)
        return;
    _teamRank = teamRank;
    emit lookChanged();
    update();
}

void RankRingDisc::setBand(qreal band)
{
    if (qFuzzyCompare(_band, band))
        return;
    _band = band;
    emit lookChanged();
    update();
}

bool RankRingDisc::precious() const
{
    return Rank::isPrecious(_rank) || (_teamRank > 0 && Rank::isPrecious(_teamRank));
}

QList<QColor> RankRingDisc::shine(int rank, bool precious)
{
    const QColor c = Rank::colour(rank);
    if (!precious)
        return { c };
    return { towards(c, Qt::white, 0.45), c, towards(c, Qt::black, 0.28) };
}

void RankRingDisc::paint(QPainter *painter)
{
    const qreal margin = glowMargin();
    // The margin is 0 for an ordinary rank, so its disc fills the item.
    const QRectF disc = boundingRect().adjusted(margin, margin, -margin, -margin);
    if (disc.width() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QColor c = Rank::colour(_rank);
    // A precious team rank alone brings the shine, but still in the colour of the own rank: rank 3
    // with team rank 9 shines in rank 3's colour.
    const QList<QColor> colours = shine(_rank, precious());
    if (colours.size() == 1) {
        painter->setBrush(c);
        painter->drawEllipse(disc);
        return;
    }
    // The glow: the disc's shadow blurred by `margin`, as a radial fall-off from the edge.
    const qreal radius = disc.width() / 2;
    const qreal outer = radius + margin;
    QRadialGradient glow(disc.center(), outer);
    QColor strong = c;
    strong.setAlphaF(0.45f);
    QColor half = c;
    half.setAlphaF(0.45f * 0.5f);
    QColor none = c;
    none.setAlphaF(0.0f);
    // With band 1.5 the margin is 3.3; a disc of radius 20 has an outer radius of 23.3 and stops
    // at about 0.72, 0.86 and 1. The lower bound matters when the margin exceeds the radius, as a
    // gradient takes no negative position.
    glow.setColorAt(std::max(0.0, (radius - margin) / outer), strong);
    glow.setColorAt(radius / outer, half);
    glow.setColorAt(1.0, none);
    painter->setBrush(glow);
    painter->drawEllipse(disc.center(), outer, outer);

    // Drawn after the glow, so the opaque disc hides its inner part and only the fall-off past the
    // edge shows.
    QLinearGradient shine(disc.topLeft(), disc.bottomRight());
    shine.setColorAt(0.0, colours.at(0));
    shine.setColorAt(0.5, colours.at(1));
    shine.setColorAt(1.0, colours.at(2));
    painter->setBrush(shine);
    painter->drawEllipse(disc);
}

} // namespace zelmor
