#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The disc behind a rank ring: the rank's colour, or for a precious rank a diagonal shine and a
// glow around it. Painted on the CPU so the software scene graph draws it too (shader effects
// draw nothing there). The item is larger than the disc by `glowMargin` on every side.
class RankRingDisc : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int rank READ rank WRITE setRank NOTIFY lookChanged)
    // 0: none.
    Q_PROPERTY(int teamRank READ teamRank WRITE setTeamRank NOTIFY lookChanged)
    // The width of the ring band; the glow's blur is 2.2 times it.
    Q_PROPERTY(qreal band READ band WRITE setBand NOTIFY lookChanged)
    Q_PROPERTY(bool precious READ precious NOTIFY lookChanged)
    Q_PROPERTY(qreal glowMargin READ glowMargin NOTIFY lookChanged)
public:
    explicit RankRingDisc(QQuickItem *parent = nullptr);

    [[nodiscard]] int rank() const { return _rank; }
    void setRank(int rank);
    [[nodiscard]] int teamRank() const { return _teamRank; }
    void setTeamRank(int teamRank);
    [[nodiscard]] qreal band() const { return _band; }
    void setBand(qreal band);
    [[nodiscard]] bool precious() const;
    [[nodiscard]] qreal glowMargin() const { return precious() ? 2.2 * _band : 0.0; }

    // The disc's colour at the top left, the middle and the bottom right (one colour when not
    // precious), as painted.
    [[nodiscard]] static QList<QColor> shine(int rank, bool precious);

    void paint(QPainter *painter) override;

signals:
    void lookChanged();

private:
    int _rank = 1;
    int _teamRank = 0;
    qreal _band = 1.5;
};

} // namespace zelmor
