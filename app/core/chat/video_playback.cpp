/*
 * Plays a video through Qt Multimedia behind the VideoPlayback interface, and turns the player's
 * load signals into something a coroutine can wait for. A playback starts with only its source
 * stored; initialise() sets that source, arms the load signals on a SignalRace and resumes with an
 * empty string for success or a reason for failure. Changes in the player are passed on through
 * the single changed() signal, after which a listener reads position, state, size and error again.
 */
#include "core/chat/video_playback.h"

#include "core/async/signal_wait.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QVideoSink>

namespace zelmor {

bool mediaLoaded(QMediaPlayer::MediaStatus status)
{
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::BufferedMedia
        || status == QMediaPlayer::EndOfMedia;
}

void armMediaLoad(QPointer<QMediaPlayer> player, const std::shared_ptr<SignalRace> &race)
{
    // A null pointer here means the player went before the wait was armed. The race is finished at
    // once, as no signal could end it later.
    QMediaPlayer *p = player;
    if (!p) {
        race->finish(QStringLiteral("player released"));
        return;
    }
    race->hold(QObject::connect(p, &QMediaPlayer::mediaStatusChanged, p, [race](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            race->finish(QStringLiteral("invalid media"));
        else if (mediaLoaded(status))
            race->finish({});
    }));
    race->hold(QObject::connect(p, &QMediaPlayer::errorOccurred, p, [race](QMediaPlayer::Error, const QString &message) {
        race->finish(message.isEmpty() ? QStringLiteral("playback error") : message);
    }));
    endWhenPlayerGoes(p, race, QStringLiteral("player released"));
}

void endWhenPlayerGoes(QMediaPlayer *player, const std::shared_ptr<SignalRace> &race, const QString &why)
{
    // A child goes with the player, and nothing cuts the child's own connections first.
    auto *child = new QObject(player);
    race->hold(QObject::connect(child, &QObject::destroyed, [race, why] { race->finish(why); }));
    race->own(child);
}

namespace {

class QtVideoPlayback final : public VideoPlayback
{
public:
    explicit QtVideoPlayback(const QUrl &source)
        : _player(new QMediaPlayer(this))
        , _audio(new QAudioOutput(this))
        , _source(source)
    {
        _player->setAudioOutput(_audio);
        connect(_player, &QMediaPlayer::positionChanged, this, &VideoPlayback::changed);
        connect(_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayback::changed);
        connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // Keeps an error already recorded, as the text from errorOccurred says more than this
            // general one. That handler overwrites without checking, so its message wins whichever
            // signal comes first.
            if (status == QMediaPlayer::InvalidMedia && _error.isEmpty())
                _error = QStringLiteral("invalid media");
            Q_EMIT changed();
        });
        connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
            _error = message.isEmpty() ? QStringLiteral("playback error") : message;
            Q_EMIT changed();
        });
    }

    QCoro::Task<bool> initialise() override
    {
        // The player is a child of this object and may be deleted with it during the wait. This
        // guarded copy lives in the coroutine, so it can still be checked afterwards when the
        // members cannot.
        QPointer<QMediaPlayer> player = _player;
        _player->setSource(_source);
        SignalWait wait(mediaLoaded(_player->mediaStatus()), std::bind_front(&armMediaLoad, player));
        const QString failure = co_await wait;
        // With the player gone, not even _error may be written, because this object may be gone
        // too; the coroutine just answers false.
        if (!player || !failure.isEmpty()) {
            if (player)
                _error = failure;
            co_return false;
        }
        // A file loaded with nothing to show or hear is not a video at all (a stream's tracks may
        // only be known once it plays).
        if (_source.isLocalFile() && !_player->hasVideo() && !_player->hasAudio()) {
            _error = QStringLiteral("no picture or sound");
            co_return false;
        }
        _initialised = true;
        co_return true;
    }
    void play() override { _player->play(); }
    void pause() override { _player->pause(); }
    // Qt counts total plays, so 1 means play once and stop.
    void setLooping(bool loop) override { _player->setLoops(loop ? QMediaPlayer::Infinite : 1); }
    void setSpeed(double speed) override { _player->setPlaybackRate(speed); }
    void seek(qint64 ms) override { _player->setPosition(ms); }
    qint64 position() const override { return _player->position(); }
    bool isPlaying() const override { return _player->playbackState() == QMediaPlayer::PlayingState; }
    bool isInitialised() const override { return _initialised; }
    QString error() const override { return _error; }
    QSize size() const override
    {
        // Without a sink the size is an empty QSize, so callers must be ready for one before a
        // sink is set and a frame's size is known.
        const QVideoSink *sink = _player->videoSink();
        return sink ? sink->videoSize() : QSize();
    }
    void setVideoSink(QVideoSink *sink) override
    {
        // A null sink is ignored and leaves the present one attached; setting the same sink again
        // does nothing.
        if (sink && sink != _sink) {
            _sink = sink;
            _player->setVideoSink(sink);
            // Queued: the sink tells of a new size while it still holds its lock, and a reader of
            // videoSize() in that same call (the page's bindings) would wait on it for ever.
            connect(sink, &QVideoSink::videoSizeChanged, this, &VideoPlayback::changed,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        }
    }

private:
    QMediaPlayer *_player;
    QAudioOutput *_audio;
    QUrl _source;
    // Guarded so that it turns null when the sink is destroyed; a new sink that happens to reuse
    // the old address is then still accepted.
    QPointer<QVideoSink> _sink;
    QString _error;
    bool _initialised = false;
};

} // namespace

VideoPlayback::Maker VideoPlayback::qtMaker()
{
    // The caller owns the playback and has to await initialise() to load it; making one does not
    // touch the source.
    return [](const QUrl &source) -> std::unique_ptr<VideoPlayback> { return std::make_unique<QtVideoPlayback>(source); };
}

} // namespace zelmor
