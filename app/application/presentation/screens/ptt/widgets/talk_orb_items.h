#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>

namespace zelmor {

// The talking visual behind the talk orb: the level band from the history ring, the sweep and
// the tick ring. Draws nothing unless active; repaints only when an input changes.
class SignalWaveItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<double> amps READ amps WRITE setAmps NOTIFY changed)
    // Phase of the 3.6 s turn, 0..1.
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
    // level / 60, 0..1.
    Q_PROPERTY(double levelFraction READ levelFraction WRITE setLevelFraction NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    // The control's box width w that the figures scale with; the item itself is larger so the
    // tick ring is not cut at the box's edges.
    Q_PROPERTY(double unit READ unit WRITE setUnit NOTIFY changed)

public:
    explicit SignalWaveItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    [[nodiscard]] QList<double> amps() const { return _amps; }
    void setAmps(const QList<double> &amps);
    [[nodiscard]] double phase() const { return _phase; }
    void setPhase(double phase);
    [[nodiscard]] QColor accent() const { return _accent; }
    void setAccent(const QColor &accent);
    [[nodiscard]] double levelFraction() const { return _levelFraction; }
    void setLevelFraction(double fraction);
    [[nodiscard]] bool active() const { return _active; }
    void setActive(bool active);
    [[nodiscard]] double unit() const { return _unit; }
    void setUnit(double unit);

Q_SIGNALS:
    void changed();

private:
    void changedInput();
    double _unit = 0;
    QList<double> _amps;
    double _phase = 0;
    QColor _accent = Qt::white;
    double _levelFraction = 0;
    bool _active = false;
};

// The orb's face: a radial tint of the accent that is clear in the middle and stronger towards
// the rim, the rim line and a soft glow around it.
class TalkOrbFace : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
    // Alphas at 0.9, 0.97 and 1.0 of the radius.
    Q_PROPERTY(QList<double> fillAlphas READ fillAlphas WRITE setFillAlphas NOTIFY changed)
    Q_PROPERTY(double rimAlpha READ rimAlpha WRITE setRimAlpha NOTIFY changed)
    Q_PROPERTY(double rimWidth READ rimWidth WRITE setRimWidth NOTIFY changed)
    Q_PROPERTY(double glowAlpha READ glowAlpha WRITE setGlowAlpha NOTIFY changed)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY changed)
    // The orb's diameter; the item is larger by the glow on each side.
    Q_PROPERTY(double diameter READ diameter WRITE setDiameter NOTIFY changed)

public:
    explicit TalkOrbFace(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    [[nodiscard]] QColor accent() const { return _accent; }
    void setAccent(const QColor &value);
    [[nodiscard]] QList<double> fillAlphas() const { return _fillAlphas; }
    void setFillAlphas(const QList<double> &value);
    [[nodiscard]] double rimAlpha() const { return _rimAlpha; }
    void setRimAlpha(double value);
    [[nodiscard]] double rimWidth() const { return _rimWidth; }
    void setRimWidth(double value);
    [[nodiscard]] double glowAlpha() const { return _glowAlpha; }
    void setGlowAlpha(double value);
    [[nodiscard]] double glowRadius() const { return _glowRadius; }
    void setGlowRadius(double value);
    [[nodiscard]] double diameter() const { return _diameter; }
    void setDiameter(double value);

Q_SIGNALS:
    void changed();

private:
    template <typename T> void assign(T &field, const T &value);
    QColor _accent = Qt::white;
    QList<double> _fillAlphas { 0, 0.08, 0.24 };
    double _rimAlpha = 0.15;
    double _rimWidth = 0.7;
    double _glowAlpha = 0.026;
    double _glowRadius = 11;
    double _diameter = 156;
};

// The walkie-talkie glyph in the middle of the orb, drawn in one colour.
class WalkieTalkieMark : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit WalkieTalkieMark(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
    [[nodiscard]] QColor color() const { return _color; }
    void setColor(const QColor &color);
    // The glyph on its 96 x 96 design grid.
    static QPainterPath glyph();

Q_SIGNALS:
    void colorChanged();

private:
    QColor _color = Qt::white;
};

} // namespace zelmor
