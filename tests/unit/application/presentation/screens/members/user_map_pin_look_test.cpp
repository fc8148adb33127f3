// The look of a person's pin on the members map: dot colour, ring, icon and pulse, as a table;
// the one pulse clock that the pins follow.
#include "application/presentation/screens/members/user_map_pin_look.h"
#include "core/map/map_positions_service.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// Builds a point from flags alone. The group test comes first, so a point with both inCall and
// group gets callKind "group"; with inCall alone it gets "direct", and with neither callKind keeps
// its default.
MapPoint point(bool visible, bool mine, bool online, bool sos, bool ptt, bool inCall, bool group = false)
{
    MapPoint p;
    p.statusVisible = visible;
    p.mine = mine;
    p.online = online;
    p.sos = sos;
    p.ptt = ptt;
    p.inCall = inCall;
    if (group)
        p.callKind = QStringLiteral("group");
    else if (inCall)
        p.callKind = QStringLiteral("direct");
    return p;
}

// Each row pins one step in the order of the rules. A hidden status hides sos, talking and calls,
// and leaves just blue for the own pin or grey for others. Then sos beats mine and the call icon.
// Being mine decides the dot only: in a call the own pin stays blue while its icon and accent are
// those of the call.
TEST(MapPinLook, DotRingIconAndPulseFollowTheFirstRuleThatApplies)
{
    using Icon = MapPinLook::Icon;
    const struct
    {
        const char *what;
        MapPoint p;
        // QRgb is laid out as 0xAARRGGBB, so the leading FF means fully opaque; leaving it out
        // would compare against a transparent colour.
        QRgb dot;
        Icon icon;
        QRgb ring;
        double ringWidth;
        bool animated;
        // The accent and the pulse length matter for animated rows alone. The zeros in the still
        // rows are placeholders that the loop does not compare.
        QRgb accent;
        int pulseMs;
    } rows[] = {
        { "hidden status wins over sos", point(false, false, true, true, true, true), 0xFF6B7280, Icon::person, 0xFFFFFFFF, 2, false, 0,
            0 },
        { "hidden status, mine", point(false, true, true, true, false, false), 0xFF3B82F6, Icon::person, 0xFFFFFFFF, 2, false, 0, 0 },
        { "sos before mine", point(true, true, true, true, false, false), 0xFFE5484D, Icon::sos, 0xFFFFFFFF, 2, true, 0xFFE5484D, 800 },
        { "sos icon beats the call icon", point(true, false, true, true, false, true), 0xFFE5484D, Icon::sos, 0xFFFFFFFF, 2, true,
            0xFFE5484D, 800 },
        { "mine, in a call", point(true, true, true, false, false, true), 0xFF3B82F6, Icon::call, 0xFFFFFFFF, 2, true, 0xFF7C6BF0, 1400 },
        { "group call", point(true, false, true, false, false, true, true), 0xFF14B8A6, Icon::call, 0xFFFFFFFF, 2, true, 0xFF14B8A6, 1400 },
        { "other call", point(true, false, false, false, false, true), 0xFF7C6BF0, Icon::call, 0xFFFFFFFF, 2, true, 0xFF7C6BF0, 1400 },
        { "talking, offline flag", point(true, false, false, false, true, false), 0xFF30A46C, Icon::person, 0xFF8CF0A0, 3, true, 0xFF30A46C,
            1400 },
        { "online", point(true, false, true, false, false, false), 0xFF30A46C, Icon::person, 0xFFFFFFFF, 2, false, 0, 0 },
        { "offline", point(true, false, false, false, false, false), 0xFF8A8F98, Icon::person, 0xFFFFFFFF, 2, false, 0, 0 },
    };
    for (const auto &row : rows) {
        const MapPinLook look = MapPinLook::of(row.p);
        EXPECT_EQ(look.dot.rgba(), row.dot) << row.what;
        EXPECT_EQ(look.icon, row.icon) << row.what;
        EXPECT_EQ(look.ring.rgba(), row.ring) << row.what;
        EXPECT_EQ(look.ringWidth, row.ringWidth) << row.what;
        EXPECT_EQ(look.animated, row.animated) << row.what;
        if (row.animated) {
            EXPECT_EQ(look.accent.rgba(), row.accent) << row.what;
            EXPECT_EQ(look.pulseMs, row.pulseMs) << row.what;
        }
    }
}

// Checks the ring geometry at fixed phases, without a clock. The fill fades from 0.3 to 0 and the
// outline from 0.9 to 0.2, so halfway they are 0.15 and 0.55.
TEST(MapPinLook, PulseRingsAndTheStillRingOfReducedMotion)
{
    const MapPinLook sos = MapPinLook::of(point(true, false, true, true, false, false));
    const MapPinLook group = MapPinLook::of(point(true, false, true, false, false, true, true));
    const MapPinLook talking = MapPinLook::of(point(true, false, true, false, true, false));
    const struct
    {
        const char *what;
        MapPinLook look;
        // Phase within one pulse, 0 at its start and 1 at its end. With reduced motion the phase
        // has no effect: 0.7 and 0.2 both give the 34 ring.
        double t;
        bool reduced;
        double diameter, fill, outline, outer, outerOpacity;
    } rows[] = {
        { "sos start", sos, 0, false, 26, 0.3, 0.9, 0, 0 },
        { "sos end", sos, 1, false, 44, 0, 0.2, 0, 0 },
        { "talking half", talking, 0.5, false, 32, 0.15, 0.55, 0, 0 },
        { "group call has the outer ring", group, 0.5, false, 32, 0.15, 0.55, 44, 0.37 },
        { "reduced motion: a still ring", sos, 0.7, true, 34, 0.18, 0.85, 0, 0 },
        { "reduced motion, group", group, 0.2, true, 34, 0.18, 0.85, 0, 0 },
    };
    for (const auto &row : rows) {
        const MapPinPulse pulse = MapPinPulse::at(row.look, row.t, row.reduced);
        EXPECT_DOUBLE_EQ(pulse.diameter, row.diameter) << row.what;
        // Opacities come out of fractional arithmetic, so they get a small tolerance instead of an
        // exact match.
        EXPECT_NEAR(pulse.fillOpacity, row.fill, 1e-9) << row.what;
        EXPECT_NEAR(pulse.outlineOpacity, row.outline, 1e-9) << row.what;
        EXPECT_DOUBLE_EQ(pulse.outerDiameter, row.outer) << row.what;
        EXPECT_NEAR(pulse.outerOpacity, row.outerOpacity, 1e-9) << row.what;
    }
    const MapPinPulse still = MapPinPulse::at(MapPinLook::of(point(true, false, true, false, false, false)), 0.5, false);
    EXPECT_EQ(still.diameter, 0) << "a pin that is not animated draws no pulse";
}

// Pins of one pace pulse together on the shared clock, which steps at a capped rate and lets go of
// a pin that stops running, turns still or is reduced.
TEST(MapPinLookModel, PinsFollowOneCappedClockOnlyWhileRunning)
{
    // Only two keys are given. The pin still pulses, so a map without a status visibility key is
    // not treated as hidden.
    const QVariantMap talking { { QStringLiteral("online"), true }, { QStringLiteral("ptt"), true } };
    MapPinLookModel a;
    MapPinLookModel b;
    MapPinLookModel reduced;
    MapPinLookModel still;
    a.setPoint(talking);
    reduced.setPoint(talking);
    reduced.setReducedMotion(true);
    still.setPoint({ { QStringLiteral("online"), true } });
    // The count is shared by the models of the whole process, so the test measures against a
    // starting value instead of expecting zero.
    const int before = MapPinLookModel::pulsingCount();
    // b is left out on purpose: it joins the clock halfway through, to show that it takes over the
    // phase already running.
    for (MapPinLookModel *m : { &a, &reduced, &still })
        m->setRunning(true);
    EXPECT_EQ(MapPinLookModel::pulsingCount(), before + 1) << "only the animated pin without reduced motion follows";

    QSignalSpy steps(&a, &MapPinLookModel::pulseChanged);
    // A talking pulse lasts 1400 ms, so the two waits of 300 ms cover about 0.43 of one turn.
    QTest::qWait(300);
    b.setPoint(talking);
    b.setRunning(true);
    QTest::qWait(300);
    EXPECT_GT(a.t(), 0.0);
    EXPECT_LT(a.t(), 1.0);
    EXPECT_DOUBLE_EQ(b.t(), a.t()) << "a pin that joins late pulses in step";
    EXPECT_GE(steps.count(), 3);
    // 600 / stepMs is how many steps fit into the two waits; the 2 on top leaves room for steps at
    // the edges. Were stepMs 50, the limit would be 12 + 2 = 14.
    EXPECT_LE(steps.count(), 600 / MapPinLookModel::stepMs + 2) << "the rings change at most once per step";
    EXPECT_EQ(reduced.t(), 0.0);
    EXPECT_EQ(reduced.pulseDiameter(), 34.0) << "the still ring";
    EXPECT_EQ(still.pulseDiameter(), 0.0);
    // The same fade as in the table above, now taken from the live phase. The tolerance of 0.01 is
    // wider than one 8-bit colour step, 1/255 or about 0.004.
    EXPECT_NEAR(a.pulseFillColor().alphaF(), 0.3 * (1 - a.t()), 0.01);

    a.setRunning(false);
    EXPECT_EQ(a.t(), 0.0);
    // b is still set to running here; losing the animated look is enough to take it off the clock
    // and put its phase back to 0.
    b.setPoint({ { QStringLiteral("online"), true } });
    EXPECT_EQ(b.t(), 0.0) << "stopped talking";
    EXPECT_EQ(MapPinLookModel::pulsingCount(), before);
    // Taken after the stop, so a change signalled by stopping itself is not mistaken for a further
    // step.
    const int stepsWhenStopped = int(steps.count());
    QTest::qWait(100);
    EXPECT_EQ(steps.count(), stepsWhenStopped);
}

} // namespace
} // namespace zelmor
