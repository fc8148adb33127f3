/*
 * Decides how a person's map pin looks and runs its pulse. A flag map from QML becomes a MapPoint,
 * then a fixed look, and the look with the animation value t gives the ring's sizes and opacities
 * on each read. Models that should pulse join one shared clock, which hands them its elapsed time
 * and stops when the last one leaves. The clock holds raw pointers, so a model has to leave it
 * before it is destroyed.
 */
#include "application/presentation/screens/members/user_map_pin_look.h"

#include "core/map/map_positions_service.h"

#include <QAbstractAnimation>

#include <algorithm>
#include <vector>

namespace zelmor {
namespace {

const QColor blue(0xFF3B82F6);
const QColor greyHidden(0xFF6B7280);
const QColor red(0xFFE5484D);
const QColor teal(0xFF14B8A6);
const QColor violet(0xFF7C6BF0);
const QColor green(0xFF30A46C);
const QColor grey(0xFF8A8F98);
const QColor talkingRing(0xFF8CF0A0);

// One animation drives every pulsing pin, so pins of one pace pulse together and the rings
// change at most once per step, whatever rate the window draws at. It runs only while some pin
// follows it.
class PulseClock : public QAbstractAnimation
{
public:
    static PulseClock &instance()
    {
        // Left for the process's end: it must not outlive the animation timer at exit.
        static auto *clock = new PulseClock;
        return *clock;
    }
    // In Qt a duration of -1 means no set end, so the clock runs until stop() is called.
    [[nodiscard]] int duration() const override { return -1; }
    [[nodiscard]] int count() const { return int(_models.size()); }

    void join(MapPinLookModel *model)
    {
        _models.push_back(model);
        if (state() != Running) {
            // Set one step back so the first tick passes the check in updateCurrentTime: 0 - (-33)
            // is 33, which is not below stepMs.
            _applied = -MapPinLookModel::stepMs;
            start();
        }
        // In step with the pins already pulsing.
        model->followClock(std::max(_applied, 0));
    }
    void leave(MapPinLookModel *model)
    {
        std::erase(_models, model);
        if (_models.empty())
            stop();
    }

protected:
    void updateCurrentTime(int ms) override
    {
        // Ticks that come too soon are dropped. After a step at 33 ms a tick at 48 is skipped and
        // one at 66 is applied.
        if (ms - _applied < MapPinLookModel::stepMs)
            return;
        _applied = ms;
        // Walks a copy, because followClock emits pulseChanged and a handler may make a pin join
        // or leave, which would upset a loop over _models itself.
        const std::vector<MapPinLookModel *> models = _models;
        for (MapPinLookModel *model : models)
            model->followClock(ms);
    }

private:
    std::vector<MapPinLookModel *> _models;
    int _applied = 0;
};

} // namespace

// The dot shows one state by priority, while icon and ring are chosen separately. An own pin in a
// one-to-one call has a blue dot but a violet pulse, and an SOS from someone on air is red with
// the talking ring. A hidden status keeps all of these states from showing.
MapPinLook MapPinLook::of(const MapPoint &p)
{
    MapPinLook look;
    const bool group = p.groupCall();
    if (!p.statusVisible)
        look.dot = p.mine ? blue : greyHidden;
    else if (p.sos)
        look.dot = red;
    else if (p.mine)
        look.dot = blue;
    else if (p.inCall)
        look.dot = group ? teal : violet;
    else if (p.ptt || p.online)
        look.dot = green;
    else
        look.dot = grey;

    if (p.statusVisible && p.sos)
        look.icon = Icon::sos;
    else if (p.statusVisible && p.inCall)
        look.icon = Icon::call;

    if (p.statusVisible && p.ptt) {
        look.ring = talkingRing;
        look.ringWidth = 3;
    }

    look.animated = p.statusVisible && (p.sos || p.ptt || p.inCall);
    if (look.animated) {
        look.accent = p.sos ? red : p.inCall ? (group ? teal : violet) : green;
        // An SOS ring grows from 26 to 44 px in 800 ms, the others from 26 to 38 px in 1400 ms.
        look.pulseMs = p.sos ? 800 : 1400;
        look.pulseGrowth = p.sos ? 18 : 12;
        look.outerRing = !p.sos && group;
    }
    return look;
}

MapPinPulse MapPinPulse::at(const MapPinLook &look, double t, bool reducedMotion)
{
    MapPinPulse pulse;
    if (!look.animated)
        return pulse;
    if (reducedMotion) {
        // A still ring says the same without moving.
        pulse.diameter = 34;
        pulse.fillOpacity = 0.18;
        pulse.outlineOpacity = 0.85;
        return pulse;
    }
    t = std::clamp(t, 0.0, 1.0);
    pulse.diameter = 26 + look.pulseGrowth * t;
    pulse.fillOpacity = 0.3 * (1 - t);
    pulse.outlineOpacity = 0.2 + 0.7 * (1 - t);
    if (look.outerRing) {
        pulse.outerDiameter = pulse.diameter + 12;
        pulse.outerOpacity = 0.12 + 0.5 * (1 - t);
    }
    return pulse;
}

MapPinLookModel::MapPinLookModel(QObject *parent)
    : QObject(parent)
{ }

MapPinLookModel::~MapPinLookModel()
{
    if (_onClock)
        PulseClock::instance().leave(this);
}

int MapPinLookModel::pulsingCount()
{
    return PulseClock::instance().count();
}

void MapPinLookModel::setReducedMotion(bool value)
{
    if (_reducedMotion == value)
        return;
    _reducedMotion = value;
    followOrLeaveClock();
    Q_EMIT changed();
    Q_EMIT pulseChanged();
}

void MapPinLookModel::setRunning(bool value)
{
    if (_running == value)
        return;
    _running = value;
    followOrLeaveClock();
    Q_EMIT runningChanged();
}

void MapPinLookModel::setT(double value)
{
    if (_t == value)
        return;
    _t = value;
    Q_EMIT pulseChanged();
}

// Turns clock time into a back-and-forth t. With pulseMs 1400, 700 ms gives 0.5 going out, and
// 2100 ms gives 1.5, folded to 0.5 coming back. The guard also keeps the modulo from dividing by
// zero.
void MapPinLookModel::followClock(qint64 ms)
{
    if (_look.pulseMs <= 0)
        return;
    const qint64 phase = ms % (2 * qint64(_look.pulseMs));
    const double way = double(phase) / _look.pulseMs;
    setT(way <= 1 ? way : 2 - way);
}

// Each input of this condition calls here after changing. _onClock keeps a model from joining
// twice, and is set before join() because that moves t and emits pulseChanged at once.
void MapPinLookModel::followOrLeaveClock()
{
    const bool follow = _running && _look.animated && !_reducedMotion;
    if (follow == _onClock)
        return;
    _onClock = follow;
    if (follow) {
        PulseClock::instance().join(this);
    } else {
        PulseClock::instance().leave(this);
        // Off the clock t goes back to 0, so the ring does not stay frozen halfway.
        setT(0);
    }
}

QColor MapPinLookModel::accentAt(double opacity) const
{
    QColor color = _look.accent;
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

void MapPinLookModel::setPoint(const QVariantMap &value)
{
    if (_point == value)
        return;
    _point = value;
    MapPoint p;
    // A map without statusVisible counts as visible; the other flags default to false.
    p.statusVisible = value.value(QStringLiteral("statusVisible"), true).toBool();
    p.mine = value.value(QStringLiteral("mine")).toBool();
    p.online = value.value(QStringLiteral("online")).toBool();
    p.sos = value.value(QStringLiteral("sos")).toBool();
    p.ptt = value.value(QStringLiteral("ptt")).toBool();
    p.inCall = value.value(QStringLiteral("inCall")).toBool();
    if (value.value(QStringLiteral("groupCall")).toBool())
        p.callKind = QStringLiteral("group");
    _look = MapPinLook::of(p);
    // A pin that goes from a call to an SOS stays on the clock and takes the new pace at the next
    // step.
    followOrLeaveClock();
    Q_EMIT changed();
    Q_EMIT pulseChanged();
}

QString MapPinLookModel::icon() const
{
    switch (_look.icon) {
    case MapPinLook::Icon::sos:
        return QStringLiteral("sos");
    case MapPinLook::Icon::call:
        return QStringLiteral("call");
    case MapPinLook::Icon::person:
        break;
    }
    return QStringLiteral("person");
}

} // namespace zelmor
