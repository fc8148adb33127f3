#pragma once

#include "core/time/clock.h"

#include <QList>
#include <QQuickItem>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace zelmor {

// The hold-to-talk control's behaviour: turns pointer presses into `start` and `stop` for its
// host, keeps one owner pointer, ends a press after 120 s or when another speaker blocks the
// user, and drives the talking look (level pulse, history ring) that the view draws.
// It never talks to the session; whether a press requests the floor is the host's decision.
// A press also ends when its pointer can no longer be released here: the control hidden or
// disabled, or its window hidden, minimised or put behind another.
class TalkPressArea : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // Host inputs.
    Q_PROPERTY(bool pressEnabled READ pressEnabled WRITE setPressEnabled NOTIFY pressEnabledChanged)
    Q_PROPERTY(bool whisperActive READ whisperActive WRITE setWhisperActive NOTIFY lookChanged)
    Q_PROPERTY(bool blockedBySpeaker READ blockedBySpeaker WRITE setBlockedBySpeaker NOTIFY lookChanged)
    Q_PROPERTY(QString blockedMessage READ blockedMessage WRITE setBlockedMessage NOTIFY blockedMessageChanged)
    Q_PROPERTY(bool externalActive READ externalActive WRITE setExternalActive NOTIFY lookChanged)
    // Every host sets it: the control records nothing and its level is a synthetic pulse.
    Q_PROPERTY(bool disableAudioCapture READ disableAudioCapture WRITE setDisableAudioCapture NOTIFY lookChanged)
    // What the view draws.
    // externalActive or a press that reached talking.
    Q_PROPERTY(bool active READ active NOTIFY lookChanged)
    // A press by this control reached talking.
    Q_PROPERTY(bool talking READ talking NOTIFY lookChanged)
    // blockedBySpeaker and not whisperActive and not active.
    Q_PROPERTY(bool blocked READ blocked NOTIFY lookChanged)
    // "active", "whisper", "blocked", "disabled" or "idle": the first that holds.
    Q_PROPERTY(QString look READ look NOTIFY lookChanged)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY lookChanged)
    // Displayed level 0..60.
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    // The 64 history values, oldest first, each 0..1.
    Q_PROPERTY(QList<double> orderedAmps READ orderedAmps NOTIFY levelChanged)
    // The talking visual runs: somebody talks and the window is on screen.
    Q_PROPERTY(bool fxRunning READ fxRunning NOTIFY lookChanged)
    // Where the sweep is in its 3.6 s turn, 0..1; it steps with the level.
    Q_PROPERTY(double phase READ phase NOTIFY levelChanged)
    // The reason bubble is shown: requested and the trimmed reason is not empty.
    Q_PROPERTY(bool messageShown READ messageShown NOTIFY messageShownChanged)
    // A press is open: start was emitted and stop not yet.
    Q_PROPERTY(bool pressActive READ pressActive NOTIFY pressActiveChanged)

public:
    static constexpr qint64 holdLimitMs = 120'000;
    // Every step of the level and the sweep is a frame: 20 a second, never the display's 60.
    static constexpr qint64 pulseIntervalMs = 50;
    static constexpr qint64 sweepTurnMs = 3'600;
    static constexpr int historySize = 64;

    explicit TalkPressArea(QQuickItem *parent = nullptr);
    ~TalkPressArea() override;

    [[nodiscard]] bool pressEnabled() const { return _enabled; }
    void setPressEnabled(bool enabled);
    [[nodiscard]] bool whisperActive() const { return _whisperActive; }
    void setWhisperActive(bool value);
    [[nodiscard]] bool blockedBySpeaker() const { return _blockedBySpeaker; }
    void setBlockedBySpeaker(bool value);
    [[nodiscard]] QString blockedMessage() const { return _blockedMessage; }
    void setBlockedMessage(const QString &message);
    [[nodiscard]] bool externalActive() const { return _externalActive; }
    void setExternalActive(bool value);
    [[nodiscard]] bool disableAudioCapture() const { return _disableAudioCapture; }
    void setDisableAudioCapture(bool value);

    [[nodiscard]] bool active() const { return _externalActive || _talking; }
    [[nodiscard]] bool talking() const { return _talking; }
    [[nodiscard]] bool blocked() const { return _blockedBySpeaker && !_whisperActive && !active(); }
    [[nodiscard]] QString look() const;
    [[nodiscard]] QString accessibleLabel() const;
    [[nodiscard]] double level() const { return std::clamp(_level, 0.0, 60.0); }
    [[nodiscard]] QList<double> orderedAmps() const;
    [[nodiscard]] bool fxRunning() const { return _fxRunning && _windowShown; }
    [[nodiscard]] double phase() const { return _phase; }
    [[nodiscard]] bool messageShown() const { return _showBlockedMessage && !_blockedMessage.trimmed().isEmpty(); }
    [[nodiscard]] bool pressActive() const { return _pressActive; }

    // Pointer input by id; the item's own event handlers call these (tests may too).
    void pointerDown(int pointer, const QString &kind);
    void pointerUp(int pointer, const QString &kind, bool cancelled);

Q_SIGNALS:
    void start();
    void stop();
    // After stop: the recorded file; always empty, the control records nothing.
    void recorded(const QString &path);
    void pressEnabledChanged();
    void lookChanged();
    void levelChanged();
    void blockedMessageChanged();
    void messageShownChanged();
    void pressActiveChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void touchEvent(QTouchEvent *event) override;
    void touchUngrabEvent() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void startRecording();
    void releasePointer(int pointer);
    void stopRecording();
    void finishRecording();
    void armHoldWatchdog();
    void dropHoldWatchdog();
    void startVisual();
    void stopVisual();
    void startFakePulse();
    void stopFakePulse();
    // The pulse ticks only while wanted and the window is on screen.
    void syncPulseTimer();
    void followWindow(QQuickWindow *window);
    void setWindowShown(bool shown);
    void setAmp(double raw);
    void stopFx();
    void setShowBlockedMessage(bool shown);
    void setPressActiveFlag(bool value);
    // A press left open when the control goes away would keep the microphone live.
    void endOpenPressOnRemoval();
    // The release of an open press can no longer reach the control: end it as a cancel.
    void endPressLost(const QString &why);

    bool _enabled = false;
    bool _whisperActive = false;
    bool _blockedBySpeaker = false;
    QString _blockedMessage;
    bool _externalActive = false;
    bool _disableAudioCapture = true;

    bool _talking = false;
    bool _externalVisual = false;
    bool _pressWanted = false;
    bool _starting = false;
    bool _pressActive = false;
    bool _showBlockedMessage = false;
    bool _fxRunning = false;
    std::optional<int> _ownerPointer;
    std::optional<TimerId> _holdWatchdog;
    std::unique_ptr<Ticker> _pulseTimer;
    bool _pulseWanted = false;
    bool _windowShown = false;
    QMetaObject::Connection _windowVisibility;
    QMetaObject::Connection _windowActivity;
    double _pulsePhase = 0;
    double _phase = 0;
    std::array<double, historySize> _amps {};
    int _ampIndex = 0;
    double _smoothedAmp = 0;
    double _level = 0;
    int _mousePointer = -1;
};

} // namespace zelmor
