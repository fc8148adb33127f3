#pragma once

// The platform's video playback as the chat player needs it: a controller made from a file or an
// address that is initialised, played, looped, sped up, sought and disposed, drawing into a sink.
#include <QCoroTask>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>

class QVideoSink;

namespace zelmor {

class SignalRace;

// A media player's source is loaded far enough to play.
bool mediaLoaded(QMediaPlayer::MediaStatus status);
// Arms a wait for a player's load: it ends well once loaded, with a reason when the media is
// invalid, an error comes or the player goes.
void armMediaLoad(QPointer<QMediaPlayer> player, const std::shared_ptr<SignalRace> &race);
// Ends the wait with `why` when the player is deleted. QMediaPlayer's own destroyed() cannot tell
// that: its destructor drops every connection of its signals first.
void endWhenPlayerGoes(QMediaPlayer *player, const std::shared_ptr<SignalRace> &race, const QString &why);

class VideoPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Loads the source; false when it cannot be played.
    virtual QCoro::Task<bool> initialise() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setLooping(bool loop) = 0;
    virtual void setSpeed(double speed) = 0;
    virtual void seek(qint64 ms) = 0;
    [[nodiscard]] virtual qint64 position() const = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;
    [[nodiscard]] virtual bool isInitialised() const = 0;
    // Empty while nothing went wrong.
    [[nodiscard]] virtual QString error() const = 0;
    [[nodiscard]] virtual QSize size() const = 0;
    virtual void setVideoSink(QVideoSink *sink) = 0;

    using Maker = std::function<std::unique_ptr<VideoPlayback>(const QUrl &source)>;
    // Qt Multimedia over GStreamer.
    static Maker qtMaker();

Q_SIGNALS:
    // Position, state, size or error moved.
    void changed();
};

} // namespace zelmor
