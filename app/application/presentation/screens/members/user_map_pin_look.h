#pragma once

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

struct MapPoint;

// How one person's pin on the members map looks: the dot, its ring and its pulse.
struct MapPinLook
{
    enum class Icon { person, sos, call };

    QColor dot;
    Icon icon = Icon::person;
    QColor ring = Qt::white;
    double ringWidth = 2;
    // Pulsing: the ring that grows and fades, in the accent colour.
    bool animated = false;
    QColor accent;
    // One way of the back-and-forth.
    int pulseMs = 0;
    // The pulse ring's growth over one way (26 px plus this).
    double pulseGrowth = 0;
    // A second, outer ring for a group call.
    bool outerRing = false;

    static MapPinLook of(const MapPoint &point);
    bool operator==(const MapPinLook &) const = default;
};

// The pulse ring at animation value t (0..1), or the still ring shown when motion is reduced.
struct MapPinPulse
{
    double diameter = 0;
    double fillOpacity = 0;
    double outlineOpacity = 0;
    // The group call's outer ring, when there is one.
    double outerDiameter = 0;
    double outerOpacity = 0;

    static MapPinPulse at(const MapPinLook &look, double t, bool reducedMotion);
};

// The pin look for QML: the pin's flags in, the colours and pulse out. While `running`, the pin
// follows the one pulse clock that every pin shares.
class MapPinLookModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // {statusVisible, mine, online, sos, ptt, inCall, groupCall}
    Q_PROPERTY(QVariantMap point READ point WRITE setPoint NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double t READ t WRITE setT NOTIFY pulseChanged)
    Q_PROPERTY(QColor dot READ dot NOTIFY changed)
    // "person", "sos" or "call".
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QColor ring READ ring NOTIFY changed)
    Q_PROPERTY(double ringWidth READ ringWidth NOTIFY changed)
    Q_PROPERTY(bool animated READ animated NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(int pulseMs READ pulseMs NOTIFY changed)
    // The pulse's values change on every step of the clock, apart from the rest of the look.
    Q_PROPERTY(double pulseDiameter READ pulseDiameter NOTIFY pulseChanged)
    Q_PROPERTY(double pulseFill READ pulseFill NOTIFY pulseChanged)
    Q_PROPERTY(double pulseOutline READ pulseOutline NOTIFY pulseChanged)
    Q_PROPERTY(double outerDiameter READ outerDiameter NOTIFY pulseChanged)
    Q_PROPERTY(double outerOpacity READ outerOpacity NOTIFY pulseChanged)
    // The accent at the pulse's opacities, so each step sets colours without script.
    Q_PROPERTY(QColor pulseFillColor READ pulseFillColor NOTIFY pulseChanged)
    Q_PROPERTY(QColor pulseOutlineColor READ pulseOutlineColor NOTIFY pulseChanged)
    Q_PROPERTY(QColor outerColor READ outerColor NOTIFY pulseChanged)

public:
    explicit MapPinLookModel(QObject *parent = nullptr);
    ~MapPinLookModel() override;
    [[nodiscard]] QVariantMap point() const { return _point; }
    void setPoint(const QVariantMap &value);
    [[nodiscard]] bool reducedMotion() const { return _reducedMotion; }
    void setReducedMotion(bool value);
    [[nodiscard]] bool running() const { return _running; }
    void setRunning(bool value);
    [[nodiscard]] double t() const { return _t; }
    void setT(double value);
    // Follows the shared clock at `ms` since it started: back and forth, one way per pulseMs.
    void followClock(qint64 ms);
    [[nodiscard]] QColor dot() const { return _look.dot; }
    [[nodiscard]] QString icon() const;
    [[nodiscard]] QColor ring() const { return _look.ring; }
    [[nodiscard]] double ringWidth() const { return _look.ringWidth; }
    [[nodiscard]] bool animated() const { return _look.animated; }
    [[nodiscard]] QColor accent() const { return _look.accent; }
    [[nodiscard]] int pulseMs() const { return _look.pulseMs; }
    [[nodiscard]] double pulseDiameter() const { return pulse().diameter; }
    [[nodiscard]] double pulseFill() const { return pulse().fillOpacity; }
    [[nodiscard]] double pulseOutline() const { return pulse().outlineOpacity; }
    [[nodiscard]] double outerDiameter() const { return pulse().outerDiameter; }
    [[nodiscard]] double outerOpacity() const { return pulse().outerOpacity; }
    [[nodiscard]] QColor pulseFillColor() const { return accentAt(pulse().fillOpacity); }
    [[nodiscard]] QColor pulseOutlineColor() const { return accentAt(pulse().outlineOpacity); }
    [[nodiscard]] QColor outerColor() const { return accentAt(pulse().outerOpacity); }

    // Pins pulsing on the shared clock now (for figures and tests).
    static int pulsingCount();
    // The clock's steps are at least this far apart: smooth enough for rings that grow a few
    // pixels over most of a second, and it bounds what the pulse costs in frames.
    static constexpr int stepMs = 33;

Q_SIGNALS:
    void changed();
    void pulseChanged();
    void runningChanged();

private:
    [[nodiscard]] MapPinPulse pulse() const { return MapPinPulse::at(_look, _t, _reducedMotion); }
    [[nodiscard]] QColor accentAt(double opacity) const;
    // On the shared clock while running, animated and not reduced.
    void followOrLeaveClock();

    QVariantMap _point;
    MapPinLook _look;
    bool _reducedMotion = false;
    bool _running = false;
    bool _onClock = false;
    double _t = 0;
};

} // namespace zelmor
