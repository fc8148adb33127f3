/*
 * Turns mouse and touch input into a single push-to-talk press and runs the level animation that
 * goes with it. A pointer going down claims ownership and starts the press; its release, a lost
 * window, a hidden or disabled item, another speaker or the hold watchdog ends it through
 * stopRecording(), while removal from the scene has a shorter path. _pressWanted and _starting
 * cover a start() handler that ends the press midway. The animation is a ticker feeding setAmp(),
 * which fills a ring of smoothed levels; it runs while a press or external activity wants it and
 * the window is shown.
 */
#include "application/presentation/screens/ptt/widgets/talk_press_area.h"

#include "core/services/audio/voice_trace.h"

#include <QPointingDevice>
#include <QQuickWindow>

#include <cmath>

namespace zelmor {

namespace {

QString kindOf(const QPointerEvent *event)
{
    const QPointingDevice *device = event->pointingDevice();
    if (!device)
        return QStringLiteral("unknown");
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
        return QStringLiteral("mouse");
    case QInputDevice::DeviceType::TouchScreen:
        return QStringLiteral("touch");
    case QInputDevice::DeviceType::TouchPad:
        return QStringLiteral("trackpad");
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        return QStringLiteral("stylus");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

TalkPressArea::TalkPressArea(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
}

TalkPressArea::~TalkPressArea()
{
    endOpenPressOnRemoval();
    dropHoldWatchdog();
}

void TalkPressArea::setPressEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    // The message answers a refused press, so it goes as soon as pressing is possible again.
    if (_enabled && _showBlockedMessage)
        setShowBlockedMessage(false);
    Q_EMIT pressEnabledChanged();
    Q_EMIT lookChanged();
}

void TalkPressArea::setWhisperActive(bool value)
{
    if (_whisperActive == value)
        return;
    _whisperActive = value;
    Q_EMIT lookChanged();
}

void TalkPressArea::setBlockedBySpeaker(bool value)
{
    if (_blockedBySpeaker == value)
        return;
    _blockedBySpeaker = value;
    // Another speaker took the floor from under the user: the press ends as a release would.
    if (value && _pressActive) {
        _ownerPointer.reset();
        stopRecording();
    }
    Q_EMIT lookChanged();
}

void TalkPressArea::setBlockedMessage(const QString &message)
{
    if (_blockedMessage == message)
        return;
    const bool wasShown = messageShown();
    _blockedMessage = message;
    Q_EMIT blockedMessageChanged();
    if (wasShown != messageShown())
        Q_EMIT messageShownChanged();
}

void TalkPressArea::setExternalActive(bool value)
{
    if (_externalActive == value)
        return;
    _externalActive = value;
    // A press that is already talking keeps its own animation. _externalVisual marks one owned by
    // external activity, so clearing the external flag cannot stop one that belongs to a press.
    if (value && !_talking)
        startVisual();
    else if (!value && _externalVisual)
        stopVisual();
    Q_EMIT lookChanged();
}

void TalkPressArea::setDisableAudioCapture(bool value)
{
    if (_disableAudioCapture == value)
        return;
    _disableAudioCapture = value;
    Q_EMIT lookChanged();
}

QString TalkPressArea::look() const
{
    // The first match wins: an active state hides a whisper, a whisper hides a block, and a block
    // hides the disabled look.
    if (active())
        return QStringLiteral("active");
    if (_whisperActive)
        return QStringLiteral("whisper");
    if (blocked())
        return QStringLiteral("blocked");
    if (!_enabled)
        return QStringLiteral("disabled");
    return QStringLiteral("idle");
}

QString TalkPressArea::accessibleLabel() const
{
    if (_whisperActive)
        return QStringLiteral("Push to talk, somebody is whispering to you");
    if (blocked())
        return QStringLiteral("Push to talk, unavailable while somebody else is speaking");
    if (active())
        return QStringLiteral("Push to talk, speaking");
    return QStringLiteral("Push to talk");
}

QList<double> TalkPressArea::orderedAmps() const
{
    QList<double> ordered;
    ordered.reserve(historySize);
    // _ampIndex is the next slot to overwrite and so the oldest: in a ring of 4 with _ampIndex 1
    // the order is 1, 2, 3, 0.
    for (int i = 0; i < historySize; ++i)
        ordered.append(_amps[(_ampIndex + i) % historySize]);
    return ordered;
}

void TalkPressArea::pointerDown(int pointer, const QString &kind)
{
    VoiceTrace::event(QStringLiteral("ui_ptt.pointer_down"),
        { { QStringLiteral("pointer"), pointer }, { QStringLiteral("kind"), kind }, { QStringLiteral("enabled"), _enabled },
            { QStringLiteral("disable_audio_capture"), _disableAudioCapture }, { QStringLiteral("blocked_by_speaker"), _blockedBySpeaker },
            { QStringLiteral("external_active"), _externalActive } });
    // The latest pointer takes over ownership even if a press is running: with finger 1 and then
    // finger 2 down, lifting 1 is ignored and lifting 2 ends the press.
    _ownerPointer = pointer;
    startRecording();
}

void TalkPressArea::pointerUp(int pointer, const QString &kind, bool cancelled)
{
    VoiceTrace::event(cancelled ? QStringLiteral("ui_ptt.pointer_cancel") : QStringLiteral("ui_ptt.pointer_up"),
        { { QStringLiteral("pointer"), pointer }, { QStringLiteral("kind"), kind }, { QStringLiteral("press_active"), _pressActive } });
    releasePointer(pointer);
}

void TalkPressArea::startRecording()
{
    if (!_enabled) {
        if (!_blockedMessage.trimmed().isEmpty())
            setShowBlockedMessage(true);
        return;
    }
    if (_talking || _starting)
        return;
    // Set before start() goes out, since a handler may end the press at once; stopRecording() then
    // clears _pressWanted, and the finish happens below.
    _pressWanted = true;
    _starting = true;
    setPressActiveFlag(true);
    setShowBlockedMessage(false);
    // A handler may delete this item, so no field is touched after the signal until this pointer
    // has been checked.
    QPointer<TalkPressArea> self(this);
    Q_EMIT start();
    if (!self)
        return;
    // The recorder start step: capture is off at every host, so nothing was started and the
    // level comes from the synthetic pulse.
    startFakePulse();
    _starting = false;
    if (_pressWanted) {
        _talking = true;
        _externalVisual = false;
        _fxRunning = true;
        Q_EMIT lookChanged();
        armHoldWatchdog();
    } else {
        finishRecording();
    }
}

void TalkPressArea::releasePointer(int pointer)
{
    // Without an owner the release still goes on to stopRecording(), which does little more than
    // hide the blocked message once the press has ended.
    if (_ownerPointer && *_ownerPointer != pointer)
        return;
    _ownerPointer.reset();
    stopRecording();
}

void TalkPressArea::stopRecording()
{
    _pressWanted = false;
    if (_showBlockedMessage)
        setShowBlockedMessage(false);
    // While start() is still being delivered the finish is left to startRecording(), so stop()
    // cannot overtake it.
    if (!_starting && _pressActive)
        finishRecording();
}

void TalkPressArea::finishRecording()
{
    // The flag falls before stop() goes out, so a handler that calls back into stopRecording()
    // finds no active press and stop() is not sent twice.
    if (_pressActive) {
        setPressActiveFlag(false);
        _ownerPointer.reset();
        dropHoldWatchdog();
    }
    QPointer<TalkPressArea> self(this);
    Q_EMIT stop();
    if (!self)
        return;
    stopFakePulse();
    stopFx();
    _talking = false;
    _level = 0;
    Q_EMIT lookChanged();
    Q_EMIT levelChanged();
    Q_EMIT recorded(QString());
}

void TalkPressArea::armHoldWatchdog()
{
    // Keeps at most one timer pending; it ends a press whose release does not arrive in time.
    dropHoldWatchdog();
    _holdWatchdog = Clock::instance().schedule(holdLimitMs, this, [this] {
        _holdWatchdog.reset();
        if (!_pressActive)
            return;
        _ownerPointer.reset();
        stopRecording();
    });
}

void TalkPressArea::dropHoldWatchdog()
{
    if (_holdWatchdog) {
        Clock::instance().cancel(*_holdWatchdog);
        _holdWatchdog.reset();
    }
}

void TalkPressArea::startVisual()
{
    if (_talking || _externalVisual)
        return;
    startFakePulse();
    _externalVisual = true;
    _fxRunning = true;
    Q_EMIT lookChanged();
}

void TalkPressArea::stopVisual()
{
    if (!_externalVisual)
        return;
    stopFakePulse();
    stopFx();
    _externalVisual = false;
    _level = 0;
    Q_EMIT lookChanged();
    Q_EMIT levelChanged();
}

void TalkPressArea::startFakePulse()
{
    // Drops a running ticker first, as syncPulseTimer() would keep it and the new pulse would
    // inherit its timing.
    stopFakePulse();
    _pulsePhase = 0;
    _phase = 0;
    _pulseWanted = true;
    syncPulseTimer();
}

void TalkPressArea::stopFakePulse()
{
    _pulseWanted = false;
    syncPulseTimer();
}

void TalkPressArea::syncPulseTimer()
{
    // The ticker exists while the pulse is wanted and the window shown. Hiding the window keeps
    // both phases, so the motion resumes where it stopped.
    if (!(_pulseWanted && _windowShown)) {
        _pulseTimer.reset();
        return;
    }
    if (_pulseTimer)
        return;
    _pulseTimer = std::make_unique<Ticker>(Clock::instance(), pulseIntervalMs, this, [this] {
        // The value passed to setAmp() stays within 14 to 52. On the first tick _pulsePhase is
        // 0.3, s1 about 0.65 and s2 about 0.82, which gives about 40.
        _pulsePhase += 0.3;
        _phase = std::fmod(_phase + double(pulseIntervalMs) / double(sweepTurnMs), 1.0);
        const double s1 = (std::sin(_pulsePhase) + 1) / 2;
        const double s2 = (std::sin(2.3 * _pulsePhase) + 1) / 2;
        setAmp(14 + 30 * s1 + 8 * s2);
    });
}

void TalkPressArea::followWindow(QQuickWindow *window)
{
    // Disconnecting first keeps a window the item has left from ending presses or pausing the
    // pulse in its new one.
    QObject::disconnect(_windowVisibility);
    QObject::disconnect(_windowActivity);
    if (window) {
        _windowVisibility = connect(window, &QWindow::visibilityChanged, this, [this, window] {
            const bool shown = window->isVisible() && window->visibility() != QWindow::Minimized;
            // The pointer's release goes wherever the desktop sends it now, not here.
            if (!shown)
                endPressLost(QStringLiteral("window_hidden"));
            setWindowShown(shown);
        });
        _windowActivity = connect(window, &QWindow::activeChanged, this, [this, window] {
            if (!window->isActive())
                endPressLost(QStringLiteral("window_deactivated"));
        });
    }
    setWindowShown(window && window->isVisible() && window->visibility() != QWindow::Minimized);
}

// A hidden or minimised window draws nothing, so nothing is stepped for it either.
void TalkPressArea::setWindowShown(bool shown)
{
    if (_windowShown == shown)
        return;
    const bool wasRunning = fxRunning();
    _windowShown = shown;
    syncPulseTimer();
    if (wasRunning != fxRunning())
        Q_EMIT lookChanged();
}

void TalkPressArea::setAmp(double raw)
{
    // Maps 18..62 to 0..1. From rest, raw 40 gives n = 0.5, a smoothed 0.65 * 0.5 = 0.325 and a
    // level of 19.5.
    const double n = std::clamp((raw - 18) / 44, 0.0, 1.0);
    // Rises fast and falls slowly: a jump from 0 to 1 reaches 0.65 in one step, a drop from 1 to 0
    // still leaves 0.78.
    if (n > _smoothedAmp)
        _smoothedAmp = 0.35 * _smoothedAmp + 0.65 * n;
    else
        _smoothedAmp = 0.78 * _smoothedAmp + 0.22 * n;
    _level = 60 * _smoothedAmp;
    _amps[_ampIndex] = _smoothedAmp;
    _ampIndex = (_ampIndex + 1) % historySize;
    Q_EMIT levelChanged();
}

void TalkPressArea::stopFx()
{
    _fxRunning = false;
    _amps.fill(0);
    _ampIndex = 0;
    _smoothedAmp = 0;
}

void TalkPressArea::setShowBlockedMessage(bool shown)
{
    if (_showBlockedMessage == shown)
        return;
    const bool wasShown = messageShown();
    _showBlockedMessage = shown;
    if (wasShown != messageShown())
        Q_EMIT messageShownChanged();
}

void TalkPressArea::setPressActiveFlag(bool value)
{
    if (_pressActive == value)
        return;
    _pressActive = value;
    Q_EMIT pressActiveChanged();
}

// Unlike finishRecording() this sends no recorded(), lookChanged() or levelChanged(), just the end
// of the press and stop().
void TalkPressArea::endOpenPressOnRemoval()
{
    // Leaving the scene and then being destroyed calls this twice; the second call finds no active
    // press, so stop() is not repeated.
    if (!_pressActive)
        return;
    VoiceTrace::event(QStringLiteral("ui_ptt.press_ended_on_removal"));
    _pressWanted = false;
    _starting = false;
    setPressActiveFlag(false);
    _ownerPointer.reset();
    dropHoldWatchdog();
    stopFakePulse();
    QPointer<TalkPressArea> self(this);
    Q_EMIT stop();
    if (!self)
        return;
    stopFx();
    _talking = false;
    _level = 0;
}

void TalkPressArea::endPressLost(const QString &why)
{
    // An owner without an active press can be a pointer still held after a refused press; going on
    // lets the blocked message disappear too.
    if (!_pressActive && !_ownerPointer)
        return;
    VoiceTrace::event(
        QStringLiteral("ui_ptt.press_lost"), { { QStringLiteral("why"), why }, { QStringLiteral("press_active"), _pressActive } });
    _mousePointer = -1;
    _ownerPointer.reset();
    stopRecording();
}

void TalkPressArea::mousePressEvent(QMouseEvent *event)
{
    _mousePointer = event->points().isEmpty() ? 0 : event->points().first().id();
    event->accept();
    pointerDown(_mousePointer, kindOf(event));
}

void TalkPressArea::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const int pointer = event->points().isEmpty() ? _mousePointer : event->points().first().id();
    _mousePointer = -1;
    pointerUp(pointer, kindOf(event), false);
}

void TalkPressArea::mouseUngrabEvent()
{
    // A normal release has already set -1, so an ungrab that follows it is not reported as a
    // cancel.
    if (_mousePointer < 0)
        return;
    const int pointer = _mousePointer;
    _mousePointer = -1;
    pointerUp(pointer, QStringLiteral("mouse"), true);
}

void TalkPressArea::touchEvent(QTouchEvent *event)
{
    const QString kind = kindOf(event);
    const bool cancelled = event->type() == QEvent::TouchCancel;
    for (const QEventPoint &point : event->points()) {
        if (cancelled) {
            pointerUp(point.id(), kind, true);
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed:
            pointerDown(point.id(), kind);
            break;
        case QEventPoint::Released:
            pointerUp(point.id(), kind, false);
            break;
        default:
            break;
        }
    }
    event->accept();
}

void TalkPressArea::touchUngrabEvent()
{
    if (_ownerPointer)
        pointerUp(*_ownerPointer, QStringLiteral("touch"), true);
}

void TalkPressArea::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && value.window == nullptr)
        endOpenPressOnRemoval();
    // Hidden (its page slid away, another tab shown) or disabled, the control sees no release.
    if (change == ItemVisibleHasChanged && !value.boolValue)
        endPressLost(QStringLiteral("hidden"));
    // This is the item's own Qt enabled state, not the flag set by setPressEnabled(), which leaves
    // an open press running.
    if (change == ItemEnabledHasChanged && !value.boolValue)
        endPressLost(QStringLiteral("disabled"));
    if (change == ItemSceneChange)
        followWindow(value.window);
    QQuickItem::itemChange(change, value);
}

} // namespace zelmor
