#pragma once

// Plays one stream's audio on the default output, at its own volume. One renderer per remote
// producer; pointing it at a new stream replaces what it plays.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

struct _GstElement;

namespace zelmor::sfu {

namespace detail {
class PipelineRunner;
}
class MediaStream;
class MediaStreamTrack;

class AudioRenderer : public QObject
{
    Q_OBJECT
public:
    explicit AudioRenderer(QObject *parent = nullptr);
    ~AudioRenderer() override;

    // Plays the first audio track of `stream`; null stops playing.
    void setSource(MediaStream *stream);
    [[nodiscard]] MediaStream *source() const { return _stream; }

    // 0 is silent, 1 as received; up to 10. Takes effect at once (ducking, per-producer level).
    [[nodiscard]] double volume() const { return _volume; }
    void setVolume(double volume);

    // The output device: the audio server's name of a sink, as the platform's device list
    // gives it (QAudioDevice::id() on PulseAudio); empty plays on the default output. A change
    // while playing moves the stream there.
    [[nodiscard]] QString outputDevice() const { return _outputDevice; }
    void setOutputDevice(const QString &device);

    // Whether the output device took the stream (false when no audio output could be opened,
    // and after the output failed).
    [[nodiscard]] bool playing() const { return _runner != nullptr; }

    // Lets go of the output and keeps the stream, for reopenOutput() (the sound server is gone:
    // a dead connection held open would be reused by the next output).
    void closeOutput();
    // Opens the output again for the stream it plays (the sound server is back).
    void reopenOutput() { setSource(_stream); }

Q_SIGNALS:
    // The output failed while playing (its device or the sound server went away). It has let go
    // of the output; the stream stays for reopenOutput().
    void outputLost();

private:
    void detachTrack();

    QPointer<MediaStream> _stream;
    QPointer<MediaStreamTrack> _track;
    std::unique_ptr<detail::PipelineRunner> _runner;
    ::_GstElement *_appsrc = nullptr;
    ::_GstElement *_volumeElement = nullptr;
    int _outputGeneration = 0;
    double _volume = 1.0;
    QString _outputDevice;
};

} // namespace zelmor::sfu
