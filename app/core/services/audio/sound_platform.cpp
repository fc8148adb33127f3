#include "core/services/audio/sound_platform.h"

#include "core/helper/errors/errors.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace zelmor {

SoundPlayer::~SoundPlayer() = default;
SoundPlatform::~SoundPlatform() = default;

namespace {

// A player that has not started within this time counts as failed (a wedged audio server).
constexpr int startLimitMs = 3000;

// Resumes once the player's media has loaded and plays (or already ended), or with an error.
struct StartAwaiter
{
    QPointer<QMediaPlayer> player;
    std::shared_ptr<QString> error = std::make_shared<QString>();

    static bool started(QMediaPlayer *p)
    {
        const auto status = p->mediaStatus();
        return status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
    }
    bool await_ready() const noexcept { return !player || started(player); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        struct Race
        {
            bool done = false;
            QList<QMetaObject::Connection> connections;
            QPointer<QTimer> timer;
        };
        auto race = std::make_shared<Race>();
        auto err = error;
        auto finish = [race, err, handle](const QString &why) {
            if (race->done)
                return;
            race->done = true;
            for (const auto &c : race->connections)
                QObject::disconnect(c);
            if (race->timer)
                race->timer->deleteLater();
            *err = why;
            handle.resume();
        };
        QMediaPlayer *p = player;
        race->connections << QObject::connect(p, &QMediaPlayer::mediaStatusChanged, p, [finish, p](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia)
                finish(QStringLiteral("invalid media"));
            else if (started(p))
                finish({});
        });
        race->connections << QObject::connect(p, &QMediaPlayer::errorOccurred, p, [finish](QMediaPlayer::Error, const QString &message) {
            finish(message.isEmpty() ? QStringLiteral("player error") : message);
        });
        race->connections << QObject::connect(p, &QObject::destroyed, [finish] { finish(QStringLiteral("player released")); });
        auto *timer = new QTimer;
        race->timer = timer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [finish] { finish(QStringLiteral("player did not start")); });
        timer->start(startLimitMs);
    }
    void await_resume() const
    {
        if (!player)
            throw StateError(QStringLiteral("player released"));
        if (!error->isEmpty())
            throw StateError(*error);
    }
};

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
        StartAwaiter awaiter { _player };
        co_await awaiter;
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
