#pragma once

// The microphone control of the composer: press and hold to record a voice message, slide away
// to cancel, release to send. Each control has its own recorder.
#include "core/chat/voice_files.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class Clock;
class Ticker;
class VoiceLevels;
class VoiceRecorder;

class HoldToSpeak : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A press starts nothing while false.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    // The finger is more than 90 px from where the press began: releasing throws it away.
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY changed)
    // The pill's text: the elapsed time ("0:07"), or "Release to cancel".
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)

public:
    static constexpr double cancelDistance = 90;
    static constexpr qint64 shortestUs = 1'000'000;

    explicit HoldToSpeak(QObject *parent = nullptr);
    HoldToSpeak(std::unique_ptr<VoiceRecorder> recorder, Clock &clock, QObject *parent = nullptr);
    ~HoldToSpeak() override;

    [[nodiscard]] bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] bool recording() const { return _phase == Phase::recording; }
    [[nodiscard]] bool cancelling() const { return _cancelling; }
    [[nodiscard]] int seconds() const { return _seconds; }
    [[nodiscard]] QString pillText() const;
    // Setting up, recording or stopping: the microphone may be open.
    [[nodiscard]] bool busy() const { return _phase != Phase::idle; }

    // The long press began, moved (offset from where it began), ended, or was taken away.
    Q_INVOKABLE void press();
    Q_INVOKABLE void moveTo(double dx, double dy);
    Q_INVOKABLE void release();
    Q_INVOKABLE void cancelPress();
    QCoro::Task<> pressAsync();
    QCoro::Task<> finish(bool send);

Q_SIGNALS:
    void changed();
    // One recording to send; the thread uploads it without the control waiting.
    void spoken(const QString &file, qint64 durationMs, const QString &levels);

private:
    enum class Phase { idle, settingUp, recording, stopping };

    QCoro::Task<> throwAway(QString path);

    std::unique_ptr<VoiceRecorder> _recorder;
    Clock &_clock;
    std::unique_ptr<Ticker> _ticker;
    QMetaObject::Connection _levelsConnection;
    Phase _phase = Phase::idle;
    bool _enabled = true;
    bool _held = false; // the press that started the set-up is still down
    bool _cancelling = false;
    int _seconds = 0;
    qint64 _startedUs = 0;
    QString _path;
    QList<double> _values;
};

} // namespace zelmor
