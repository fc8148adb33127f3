#pragma once

// The voice note that follows a call for help: up to one minute of what the user says, recorded
// at once and put on the call-for-help message. A note that does not get through is kept and
// tried again, further apart each time, while the program runs; when it finally fails the user
// is told.
#include "core/chat/chat_message.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class Clock;
class CustomerChatService;
class Ticker;
class VoiceRecorder;

enum class VoiceNoteOutcome { notYet, sending, sent, failed };

class AMinuteOfTheirVoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for one call for help")
    // Time recorded so far, at most a minute.
    Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY elapsedChanged)
    // The latest loudness, 0..1.
    Q_PROPERTY(double loudness READ loudness NOTIFY loudnessChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)
    // Whole seconds left of the minute, 0..60.
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY elapsedChanged)

public:
    static constexpr qint64 longestMs = 60'000;
    static constexpr qint64 tickMs = 200;
    // Tries after the first: 5, 10, 20, 40, 80 and 160 s apart (about five minutes in all).
    static constexpr int retries = 6;
    static constexpr qint64 firstBackOffMs = 5'000;

    AMinuteOfTheirVoice(
        std::shared_ptr<CustomerChatService> service, std::unique_ptr<VoiceRecorder> recorder, Clock &clock, QObject *parent = nullptr);
    ~AMinuteOfTheirVoice() override;

    // True once recording runs; false at once for an id below 1 or while already recording.
    QCoro::Task<bool> begin(qint64 messageId);
    // Ends the note now; completes after its first try to send (later tries go on without it).
    QCoro::Task<> stopEarly();
    // Completes when the note has been sent or has finally failed.
    QCoro::Task<> settled();

    [[nodiscard]] qint64 elapsedMs() const { return _elapsedMs; }
    [[nodiscard]] double loudness() const { return _loudness; }
    [[nodiscard]] bool isRecording() const { return _recording; }
    [[nodiscard]] int secondsLeft() const;
    [[nodiscard]] VoiceNoteOutcome outcome() const { return _outcome; }
    [[nodiscard]] const QList<double> &levelValues() const { return _values; }

Q_SIGNALS:
    void elapsedChanged();
    void loudnessChanged();
    void recordingChanged();
    void outcomeChanged();

private:
    QCoro::Task<> _finish();
    QCoro::Task<> _keepTrying(QString file, qint64 lengthMs, QString levels);
    void _setOutcome(VoiceNoteOutcome outcome);

    std::shared_ptr<CustomerChatService> _service;
    std::unique_ptr<VoiceRecorder> _recorder;
    Clock &_clock;
    std::unique_ptr<Ticker> _ticker;
    quint64 _stopTimer = 0;
    QMetaObject::Connection _levelsConnection;
    bool _recording = false;
    qint64 _elapsedMs = 0;
    double _loudness = 0;
    qint64 _messageId = 0;
    QString _path;
    qint64 _startedUs = 0;
    QList<double> _values;
    VoiceNoteOutcome _outcome = VoiceNoteOutcome::notYet;
};

} // namespace zelmor
