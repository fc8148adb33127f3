#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class Clock;
class Ticker;

// The platform's microphone recorder. Operations that fail throw.
class AudioRecorder
{
public:
    virtual ~AudioRecorder();
    // Asks for the microphone, letting the platform ask the user when it has not been decided.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Records into `path` as AAC-LC, 32 kbit/s, 44.1 kHz, mono; completes once recording runs.
    virtual QCoro::Task<> start(QString path) = 0;
    // Ends the recording; completes with the finished file's path once it is written.
    virtual QCoro::Task<QString> stop() = 0;
    // The current loudness in dBFS (negative infinity for silence).
    virtual double amplitudeDbfs() = 0;
    // Frees the recorder; a running recording ends unfinished.
    virtual void release() = 0;
};

// A GStreamer recorder on the default microphone (PulseAudio or PipeWire).
std::unique_ptr<AudioRecorder> makeGstAudioRecorder();

// The levels of one recording, every 100 ms, until it stops.
class VoiceLevels : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    [[nodiscard]] bool isDone() const { return _done; }
    void finish();

Q_SIGNALS:
    void level(double value); // 0 to 100
    void done();

private:
    bool _done = false;
};

// Records the microphone into a compressed file and reports the loudness while it records. One
// per owner; UI thread only. Nothing throws to the caller.
class VoiceRecorder : public QObject
{
    Q_OBJECT

public:
    using RecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;
    static constexpr qint64 levelIntervalMs = 100;

    explicit VoiceRecorder(RecorderFactory factory = makeGstAudioRecorder, Clock *clock = nullptr, QObject *parent = nullptr);
    ~VoiceRecorder() override;

    QCoro::Task<bool> hasPermission();
    // True when a recording runs afterwards (a running one goes on and `path` is ignored).
    QCoro::Task<bool> _start(QString path);
    // The levels of the running recording; a stream that is already done when none runs.
    // Listeners share one stream per recording.
    VoiceLevels *levels();
    // Ends the recording; the finished file's path, or none.
    QCoro::Task<std::optional<QString>> stop();
    // Ends the use of this recorder; an unfinished recording's file is deleted.
    void dispose();

    // -66 dBFS and below read 0, full scale reads 66; infinities and not-a-number read 0.
    static double loudnessFromDbfs(double dbfs);
    [[nodiscard]] bool isRecording() const { return _recording; }

private:
    void ensureRecorder();
    void endLevels();

    RecorderFactory _factory;
    Clock *_clock;
    std::unique_ptr<AudioRecorder> _recorder;
    bool _recording = false;
    QString _path;
    QPointer<VoiceLevels> _levels;
    std::unique_ptr<Ticker> _ticker;
};

} // namespace zelmor
