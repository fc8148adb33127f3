/*
 * Tests the press-to-talk control in a real window: who owns a press, what ends it, and how the
 * control looks and animates meanwhile. Orb hosts the control and counts its start and stop
 * signals, and the tests feed it mouse and touch events or set its properties directly. The rule
 * behind most checks is that a started press ends with exactly one stop, whichever way it ends,
 * and that a late release adds nothing. Tests of timing run on a virtual clock installed before
 * the control is made; window changes and frame counts are waited for in real time.
 */
#include "application/presentation/screens/ptt/widgets/talk_press_area.h"
#include "core/services/audio/voice_trace.h"
#include "core/time/clock.h"

#include "../../host_window.h"

#include <QPointingDevice>
#include <QQmlProperty>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The talk control in a window, with its start and stop counted.
struct Orb
{
    zt::Host host;
    TalkPressArea *area = nullptr;
    int starts = 0;
    int stops = 0;
    // Keeps the sequence, which the two counters cannot show: one start and one stop look the same
    // in them whichever came first.
    QStringList order;

    // The extra text is pasted into the QML object, so it has to be property assignments separated
    // by semicolons. If the window or the control is missing, area stays null, and the tests
    // assert on it before using it.
    explicit Orb(const QString &extra = {}, int width = 420, int height = 720)
    {
        host = zt::hostWindow(
            QStringLiteral("SoundRecordingButton { objectName: \"orb\"; anchors.centerIn: parent; %1 }").arg(extra), width, height);
        if (!host.window)
            return;
        area = qobject_cast<TalkPressArea *>(host.find(QStringLiteral("orb")));
        if (!area)
            return;
        // Connected after the QML is built, so signals sent during creation would not be counted.
        // The lambda holds this, so an Orb must stay where it was constructed.
        QObject::connect(area, &TalkPressArea::start, area, [this] {
            ++starts;
            order << QStringLiteral("start");
        });
        QObject::connect(area, &TalkPressArea::stop, area, [this] {
            ++stops;
            order << QStringLiteral("stop");
        });
    }
    // Worked out anew at each call, so it stays right when the control has moved or the window was
    // shown again.
    [[nodiscard]] QPoint centre() const { return area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint(); }
    // The margin beside the orb still takes the press.
    [[nodiscard]] QPoint corner() const { return area->mapToScene(QPointF(4, 4)).toPoint(); }
};

// A missing item gives -1, which is neither 0 nor 1, so waiting for a fully shown or a fully
// hidden bubble fails and cannot pass by accident.
double opacityOf(QQuickItem *item)
{
    return item ? item->opacity() : -1;
}

} // namespace

TEST(TalkOrb, OnePointerOwnsThePress)
{
    // Ours to delete, after the window that saw it.
    std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice *touch = device.get();
    Orb orb(QStringLiteral("pressEnabled: true"));
    ASSERT_NE(orb.area, nullptr);

    // Two fingers: the press belongs to the one that went down last.
    QTest::touchEvent(orb.host.window, touch).press(1, orb.centre());
    // The first finger is listed as stationary because a touch event describes the fingers still
    // down along with the new one. Pressing the second moves ownership to it without another
    // start.
    QTest::touchEvent(orb.host.window, touch).stationary(1).press(2, orb.corner());
    EXPECT_EQ(orb.starts, 1) << "a second pointer does not start a second press";
    EXPECT_TRUE(orb.area->talking());
    // Finger 1 no longer owns the press, so its release must leave finger 2 talking. The stop
    // comes with the release of finger 2.
    QTest::touchEvent(orb.host.window, touch).release(1, orb.centre()).stationary(2);
    EXPECT_EQ(orb.stops, 0) << "lifting the first finger does nothing";
    EXPECT_TRUE(orb.area->pressActive());
    QTest::touchEvent(orb.host.window, touch).release(2, orb.corner());
    EXPECT_EQ(orb.stops, 1);
    EXPECT_EQ(orb.order, (QStringList { "start", "stop" }));
    EXPECT_FALSE(orb.area->talking());

    // A mouse press and release on the margin: one start, one stop, traced with the pointer kind.
    VoiceTrace::resetForTests();
    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.corner());
    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.corner());
    EXPECT_EQ(orb.starts, 2);
    EXPECT_EQ(orb.stops, 2);
    const auto trace = VoiceTrace::recent();
    // At least two records and not exactly two: the press may trace more than the pointer going
    // down and up.
    ASSERT_GE(trace.size(), 2);
    // A record is a list of named fields. The values of the "what" fields are gathered from the
    // records, so the check does not depend on their order or on other fields.
    QStringList what;
    for (const auto &record : trace)
        for (const auto &field : record)
            if (field.first == QStringLiteral("what"))
                what << field.second.toString();
    EXPECT_TRUE(what.contains(QStringLiteral("ui_ptt.pointer_down")));
    EXPECT_TRUE(what.contains(QStringLiteral("ui_ptt.pointer_up")));

    // A cancelled touch ends the press like a release.
    QTest::touchEvent(orb.host.window, touch).press(5, orb.centre());
    EXPECT_EQ(orb.starts, 3);
    // The cancel is sent straight to the window and handled within sendEvent; processEvents then
    // lets queued work run before the stop is counted.
    QTouchEvent cancel(QEvent::TouchCancel, touch);
    QCoreApplication::sendEvent(orb.host.window, &cancel);
    QCoreApplication::processEvents();
    EXPECT_EQ(orb.stops, 3);
}

TEST(TalkOrb, HoldWatchdogAndBlockingSpeakerEndThePress)
{
    VirtualClock clock;
    // In place before the control is made, so its timers run on the virtual clock, and removed
    // after the control is destroyed.
    ScopedClock scoped(clock);
    Orb orb(QStringLiteral("pressEnabled: true"));
    ASSERT_NE(orb.area, nullptr);

    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_EQ(orb.starts, 1);
    // One millisecond short of the limit nothing may have ended. The single millisecond added
    // below then has to end the press, which pins the limit exactly.
    clock.advance(TalkPressArea::holdLimitMs - 1);
    EXPECT_EQ(orb.stops, 0);
    EXPECT_GT(orb.area->level(), 0) << "the level pulse runs while talking";
    clock.advance(1);
    EXPECT_EQ(orb.stops, 1) << "two minutes end the press though the button is still down";
    EXPECT_FALSE(orb.area->active());
    EXPECT_EQ(orb.area->level(), 0);
    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_EQ(orb.stops, 1) << "the later release changes nothing";
    // The watchdog and the pulse are both timers on this clock, so zero means that ending the
    // press cancelled them and did not just ignore them.
    EXPECT_EQ(clock.pendingTimers(), 0) << "no watchdog or pulse left behind";

    // Another speaker takes the floor while the user holds: the press ends at once.
    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_EQ(orb.starts, 2);
    orb.area->setBlockedBySpeaker(true);
    EXPECT_EQ(orb.stops, 2);
    // Goes a full limit further. A watchdog left over from the second press would fall due within
    // that time and push the count to 3.
    clock.advance(TalkPressArea::holdLimitMs);
    EXPECT_EQ(orb.stops, 2) << "the watchdog went with the press";
    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_EQ(orb.stops, 2);
}

TEST(TalkOrb, BlockedReasonBubble)
{
    zt::Looks looks;
    // The message has two spaces at either end. The bubble is expected to show it without them.
    Orb orb(
        QStringLiteral("pressEnabled: false; blockedBySpeaker: true; blockedMessage: \"  Ali is speaking. You cannot talk right now.  \""));
    ASSERT_NE(orb.area, nullptr);
    QQuickItem *bubble = orb.host.find(QStringLiteral("ptt-button-blocked-opacity"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(orb.area->look(), QStringLiteral("blocked"));
    EXPECT_EQ(orb.area->accessibleLabel(), QStringLiteral("Push to talk, unavailable while somebody else is speaking"));

    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_EQ(orb.starts, 0) << "a disabled control never starts";
    EXPECT_TRUE(orb.area->messageShown());
    // The flag turns at once but the bubble fades, so the opacity is waited for while the button
    // is still held.
    ASSERT_TRUE(zt::waitUntil([&] { return opacityOf(bubble) == 1.0; }, 2000));
    EXPECT_EQ(QQmlProperty::read(orb.host.find(QStringLiteral("ptt-button-blocked-text")), QStringLiteral("text")).toString(),
        QStringLiteral("Ali is speaking. You cannot talk right now."));
    looks.saveEach(orb.host.window, QStringLiteral("ptt-orb-blocked-bubble"));
    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_FALSE(orb.area->messageShown());
    EXPECT_TRUE(zt::waitUntil([&] { return opacityOf(bubble) == 0.0; }, 2000));
    // A press that never started must not send a stop either, so a host that pairs the two signals
    // stays in balance.
    EXPECT_EQ(orb.stops, 0);

    // Held while the host enables the control: the bubble goes at once.
    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_TRUE(orb.area->messageShown());
    // The button is still down here. The reason for the block no longer holds, so the message must
    // not wait for the release.
    orb.area->setPressEnabled(true);
    EXPECT_FALSE(orb.area->messageShown());
    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());

    // A blank reason shows nothing.
    orb.area->setPressEnabled(false);
    // Three spaces are not an empty string, so this shows that the message is trimmed before the
    // control decides whether there is something to show.
    orb.area->setBlockedMessage(QStringLiteral("   "));
    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
    EXPECT_FALSE(orb.area->messageShown());
    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());
}

TEST(TalkOrb, LooksByState)
{
    zt::Looks looks;
    Orb orb(QStringLiteral("pressEnabled: true"), 420, 720);
    ASSERT_NE(orb.area, nullptr);
    QQuickItem *core = orb.host.find(QStringLiteral("ptt-button-core"));
    ASSERT_NE(core, nullptr);
    EXPECT_DOUBLE_EQ(core->width(), 156);
    looks.saveEach(orb.host.window, QStringLiteral("ptt-orb-idle"));

    // The Space key talks: the talking look without any callback.
    orb.area->setExternalActive(true);
    EXPECT_EQ(orb.area->look(), QStringLiteral("active"));
    EXPECT_EQ(orb.area->accessibleLabel(), QStringLiteral("Push to talk, speaking"));
    // The idle core is 156 wide, so passing 164 takes growth of more than 8. The growth is
    // animated, hence the wait.
    EXPECT_TRUE(zt::waitUntil([&] { return core->width() > 164; }, 2000)) << "larger, and swelling with the level";
    QTest::qWait(700);
    looks.saveEach(orb.host.window, QStringLiteral("ptt-orb-talking"));
    orb.area->setExternalActive(false);
    // The sum is zero only if neither signal was sent: input from outside changes the look but is
    // not a press of this control.
    EXPECT_EQ(orb.starts + orb.stops, 0);
    EXPECT_EQ(orb.area->look(), QStringLiteral("idle"));
    EXPECT_TRUE(zt::waitUntil([&] { return core->width() == 156; }, 2000));

    orb.area->setWhisperActive(true);
    EXPECT_EQ(orb.area->look(), QStringLiteral("whisper"));
    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
    // Talking during a whisper: the talking colour, the whisper label.
    EXPECT_EQ(orb.area->look(), QStringLiteral("active"));
    EXPECT_EQ(orb.area->accessibleLabel(), QStringLiteral("Push to talk, somebody is whispering to you"));
    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());
}

TEST(TalkOrb, RemovingTheControlEndsAnOpenPress)
{
    // Built without Orb because the control sits in a Loader, which can remove it while the window
    // stays.
    auto host = zt::hostWindow(QStringLiteral(
        "Loader { objectName: \"holder\"; anchors.fill: parent; sourceComponent: Component { SoundRecordingButton { objectName: \"orb\"; "
        "anchors.centerIn: parent; pressEnabled: true } } }"));
    ASSERT_NE(host.window, nullptr);
    auto *area = qobject_cast<TalkPressArea *>(host.find(QStringLiteral("orb")));
    ASSERT_NE(area, nullptr);
    int stops = 0;
    // The window is the context here, as it outlives the control whose removal is being tested.
    QObject::connect(area, &TalkPressArea::stop, host.window, [&] { ++stops; });
    // Worked out while the control still exists; the late release below needs the point after it
    // has gone.
    const QPoint centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    QTest::mousePress(host.window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(area->pressActive());

    // The screen swaps layouts while the user holds: the microphone must not stay live.
    QQmlProperty::write(host.find(QStringLiteral("holder")), QStringLiteral("active"), false);
    // Checked before events are processed again, so the stop has to come from the removal itself
    // and not from a later turn of the event loop.
    EXPECT_EQ(stops, 1);
    QTest::mouseRelease(host.window, Qt::LeftButton, {}, centre);
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 1);

    // Deleted outright with a press open: stop once as well; without one, no stop.
    TalkPressArea held;
    int heldStops = 0;
    QObject::connect(&held, &TalkPressArea::stop, host.window, [&] { ++heldStops; });
    {
        auto *doomed = new TalkPressArea;
        QObject::connect(doomed, &TalkPressArea::stop, host.window, [&] { ++heldStops; });
        doomed->setPressEnabled(true);
        // This control is in no window and gets no events, so the press is opened by calling the
        // handler directly.
        doomed->pointerDown(1, QStringLiteral("touch"));
        delete doomed;
    }
    EXPECT_EQ(heldStops, 1);
}

// The talking look costs a frame per step of the level, at most 30 a second, and none while
// nobody talks. Counts frames on the real clock; the bound is loose enough for a loaded machine
// and still far below the display's 60.
TEST(TalkOrb, DrawsAtMostThirtyFramesASecondAndNoneWhileNobodyTalks)
{
    Orb orb(QStringLiteral("pressEnabled: true"));
    ASSERT_NE(orb.area, nullptr);
    int frames = 0;
    // With a threaded render loop this signal is sent from the render thread. Naming the control
    // as context has the count done in the control's own thread, where it is also read.
    QObject::connect(orb.host.window, &QQuickWindow::frameSwapped, orb.area, [&] { ++frames; });
    const auto framesIn = [&](int ms) {
        frames = 0;
        QTest::qWait(ms);
        return frames;
    };

    orb.area->setExternalActive(true);
    // The change into the talking look is itself animated, so it is left to finish before frames
    // are counted.
    QTest::qWait(300);
    const int talking = framesIn(2000);
    // Two seconds at 30 frames make 60, plus 2 for frames at the edges of the interval. Drawing at
    // the display's 60 would give about 120.
    EXPECT_LE(talking, 2 * 30 + 2);
    EXPECT_GE(talking, 10) << "the level and the sweep still move";

    orb.area->setExternalActive(false);
    // The return to the idle look also draws frames. They have to be over before a second without
    // a single frame can be asked for.
    QTest::qWait(300);
    EXPECT_EQ(framesIn(1000), 0) << "the idle orb draws nothing";
}

TEST(TalkOrb, NothingStepsWhileTheWindowIsMinimisedOrHidden)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    Orb orb(QStringLiteral("pressEnabled: true"));
    ASSERT_NE(orb.area, nullptr);
    int steps = 0;
    QObject::connect(orb.area, &TalkPressArea::levelChanged, orb.area, [&] { ++steps; });

    QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
    clock.advance(10 * TalkPressArea::pulseIntervalMs);
    // Exactly ten steps for ten intervals, counted from before the press: the press itself changes
    // no level, and the first step comes one interval later.
    EXPECT_EQ(steps, 10);
    const double phase = orb.area->phase();
    EXPECT_GT(phase, 0) << "the sweep moves with the level";

    QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());

    // Another input talks (the Space key) while the window is away: the look stops stepping and
    // comes back with the window.
    orb.area->setExternalActive(true);
    // Runs the same check for both ways of taking the window off the screen, through pointers to
    // the window's member functions.
    for (const auto away : { &QWindow::showMinimized, &QWindow::hide }) {
        (orb.host.window->*away)();
        // The window system reports the new state through events, so the control notices it a
        // little later. The virtual clock stands still meanwhile.
        ASSERT_TRUE(zt::waitUntil([&] { return !orb.area->fxRunning(); }, 2000));
        steps = 0;
        clock.advance(10 * TalkPressArea::pulseIntervalMs);
        EXPECT_EQ(steps, 0);
        // No timer at all is pending: the pulse is stopped and not just skipped, and talking
        // through another input has no hold watchdog.
        EXPECT_EQ(clock.pendingTimers(), 0);

        orb.host.window->showNormal();
        ASSERT_TRUE(zt::waitUntil([&] { return orb.area->fxRunning(); }, 2000));
        clock.advance(TalkPressArea::pulseIntervalMs);
        // One step after one interval shows that a single pulse was started again, with no
        // catching up on the ten intervals missed.
        EXPECT_EQ(steps, 1) << "back on screen, the look moves again";
    }
    orb.area->setExternalActive(false);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// A press whose release can no longer reach the control ends there and then, as a cancel: the
// control or the page under it hidden, the control disabled, the window hidden, minimised or
// put behind another. Afterwards the late release changes nothing and a new press works.
TEST(TalkOrb, APressWhoseReleaseCannotComeEndsAtOnce)
{
    Orb orb(QStringLiteral("pressEnabled: true"));
    ASSERT_NE(orb.area, nullptr);
    // One of the cases takes the focus away, which means something only if this window had it to
    // begin with.
    ASSERT_TRUE(QTest::qWaitForWindowActive(orb.host.window));
    QWindow other;
    other.resize(100, 100);
    QQuickItem *page = orb.area->parentItem();
    // Pairs an action that cuts the release off with the one that undoes it, so the same control
    // can go through the cases one after another.
    struct Way
    {
        const char *name;
        std::function<void()> lose;
        std::function<void()> restore;
    };
    const std::vector<Way> ways {
        { "the control hidden", [&] { orb.area->setVisible(false); }, [&] { orb.area->setVisible(true); } },
        { "the page under it hidden", [&] { page->setVisible(false); }, [&] { page->setVisible(true); } },
        { "the control disabled", [&] { orb.area->setEnabled(false); }, [&] { orb.area->setEnabled(true); } },
        { "the window minimised", [&] { orb.host.window->showMinimized(); }, [&] { orb.host.window->showNormal(); } },
        { "the window hidden", [&] { orb.host.window->hide(); }, [&] { orb.host.window->show(); } },
        { "another window activated",
            [&] {
                other.show();
                other.requestActivate();
                // A failed assertion in here leaves this lambda, not the test. The loop then goes
                // on to its own wait for the stop.
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            },
            [&] {
                other.hide();
                orb.host.window->requestActivate();
                ASSERT_TRUE(QTest::qWaitForWindowActive(orb.host.window));
            } },
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // The counters run on from case to case, so each round measures from the values it starts
        // with.
        const int starts = orb.starts;
        const int stops = orb.stops;
        QTest::mousePress(orb.host.window, Qt::LeftButton, {}, orb.centre());
        ASSERT_EQ(orb.starts, starts + 1);
        way.lose();
        // Hiding or disabling an item takes effect at once, but changes to the window arrive as
        // events, so the stop is waited for.
        ASSERT_TRUE(zt::waitUntil([&] { return orb.stops == stops + 1; }, 2000)) << "the press ended";
        EXPECT_FALSE(orb.area->pressActive());
        EXPECT_FALSE(orb.area->talking());
        way.restore();
        // The window has to be back on screen before the mouse events below, or they might not
        // reach the control.
        ASSERT_TRUE(zt::waitUntil([&] { return orb.area->isVisible() && orb.host.window->isExposed(); }, 2000));
        QTest::mouseRelease(orb.host.window, Qt::LeftButton, {}, orb.centre());
        EXPECT_EQ(orb.stops, stops + 1) << "the late release changes nothing";

        QTest::mouseClick(orb.host.window, Qt::LeftButton, {}, orb.centre());
        // Two more than at the start of the round: the press that was cut off and this click. A
        // control left stuck by the lost release would fail here.
        EXPECT_EQ(orb.starts, starts + 2) << "the next press talks";
        EXPECT_EQ(orb.stops, stops + 2);
    }
}
