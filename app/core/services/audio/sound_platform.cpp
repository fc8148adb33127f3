#include "core/services/audio/sound_platform.h"

#include "core/async/signal_wait.h"
#include "core/chat/video_playback.h"
#include "core/helper/errors/errors.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFile>
#include <QMediaPlayer>
#include <QPointer>

#include <functional>

namespace zelmor {

SoundPlayer::~SoundPlayer() = default;
SoundPlatform::~SoundPlatform() = default;

namespace {

// A player that has not started within this time counts as failed (a wedged audio server).
constexpr int startLimitMs = 3000;

bool started(QMediaPlayer *p)
{
    const auto status = p->mediaStatus();
    return status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
}

// Waits until the player's media has loaded and plays (or already ended); the reason when it
// failed instead, or did not start in time.
void armStart(QPointer<QMediaPlayer> player, const std::shared_ptr<SignalRace> &race)
{
    QMediaPlayer *p = player;
    race->hold(QObject::connect(p, &QMediaPlayer::mediaStatusChanged, p, [race, p](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            race->finish(QStringLiteral("invalid media"));
        else if (started(p))
            race->finish({});
    }));
    race->hold(QObject::connect(p, &QMediaPlayer::errorOccurred, p, [race](QMediaPlayer::Error, const QString &message) {
        race->finish(message.isEmpty() ? QStringLiteral("player error") : message);
    }));
    endWhenPlayerGoes(p, race, QStringLiteral("player released"));
    race->limit(startLimitMs, [race] { race->finish(QStringLiteral("player did not start")); });
}

class QtSoundPlayer final : public SoundPlayer
{
public:
    QtSoundPlayer()
        : _player(new QMediaPlayer)
        , _output(new QAudioOutput(_player))
    {
        _player->setAudioOutput(_output);
        _ended = QObject::connect(_player, &QMediaPlayer::mediaStatusChanged, _player, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && _completed) {
                auto callback = _completed;
                callback();
            }
        });
    }
    ~QtSoundPlayer() override { release(); }

    bool applyContext(SoundContext) override { return true; } // desktop audio has no contexts
    bool useMediaPlayerMode() override { return true; } // QMediaPlayer is a full media player
    bool setLooping(bool loop) override
    {
        if (!_player)
            return false;
        _player->setLoops(loop ? QMediaPlayer::Infinite : 1);
        return true;
    }
    void setVolume(double volume) override { output()->setVolume(float(qBound(0.0, volume, 1.0))); }
    void stop() override { player()->stop(); }

    QCoro::Task<> playBytes(QByteArray bytes, QString mimeType, double volume) override
    {
        auto *p = player();
        p->stop();
        // The player ignores a device at the address and name of the one it holds, and the new
        // buffer may land where the freed one was: the old source goes first, or the sound ends
        // at once, unheard.
        p->setSource(QUrl());
        delete _buffer;
        _buffer = new QBuffer(p);
        _buffer->setData(bytes);
        _buffer->open(QIODevice::ReadOnly);
        // The URL only tells the backend what kind of data the stream holds.
        p->setSourceDevice(_buffer, QUrl(QStringLiteral("memory:sound.") + extensionFor(mimeType)));
        co_await start(volume);
    }
    QCoro::Task<> playAsset(QString path, QString, double volume) override
    {
        auto *p = player();
        p->stop();
        p->setSource(QUrl(QStringLiteral("qrc:/Zelmor/assets/") + path));
        co_await start(volume);
    }
    void resume() override { player()->play(); }
    void onCompleted(std::function<void()> callback) override { _completed = std::move(callback); }
    void release() override
    {
        _completed = nullptr;
        if (_player) {
            // The media player outlives this object until its deferred delete: what it still
            // reports (an end of media queued from the backend) must not reach a freed player.
            QObject::disconnect(_ended);
            _player->stop();
            _player->deleteLater();
        }
        _player = nullptr;
        _buffer = nullptr;
    }

private:
    QMediaPlayer *player() const
    {
        if (!_player)
            throw StateError(QStringLiteral("player released"));
        return _player;
    }
    QAudioOutput *output() const
    {
        player();
        return _output;
    }
    QCoro::Task<> start(double volume)
    {
        setVolume(volume);
        player()->play();
        QPointer<QMediaPlayer> player = _player;
        SignalWait wait(!player || started(player), std::bind_front(&armStart, player));
        const QString failure = co_await wait;
        if (!player)
            throw StateError(QStringLiteral("player released"));
        if (!failure.isEmpty())
            throw StateError(failure);
    }
    static QString extensionFor(const QString &mimeType)
    {
        if (mimeType == QStringLiteral("audio/mpeg"))
            return QStringLiteral("mp3");
        if (mimeType == QStringLiteral("audio/ogg"))
            return QStringLiteral("ogg");
        if (mimeType == QStringLiteral("audio/mp4"))
            return QStringLiteral("m4a");
        return QStringLiteral("wav");
    }

    QPointer<QMediaPlayer> _player;
    QAudioOutput *_output = nullptr;
    QPointer<QBuffer> _buffer;
    std::function<void()> _completed;
    QMetaObject::Connection _ended;
};

class QtSoundPlatform final : public SoundPlatform
{
public:
    std::shared_ptr<SoundPlayer> createPlayer(const QString &) override { return std::make_shared<QtSoundPlayer>(); }
    QByteArray loadAsset(const QString &assetKey) override
    {
        QFile file(QStringLiteral(":/Zelmor/") + assetKey);
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("no packaged asset ") + assetKey);
        return file.readAll();
    }
    bool applyGlobalContext(SoundContext) override { return true; }
    void invokeChannel(const QString &channel, const QString &method) override
    {
        // The desktop program registers no handler for the phone's channels.
        throw StateError(QStringLiteral("no handler on ") + channel + QStringLiteral(" for ") + method);
    }
};

} // namespace

std::unique_ptr<SoundPlatform> makeQtSoundPlatform()
{
    return std::make_unique<QtSoundPlatform>();
}

} // namespace zelmor
