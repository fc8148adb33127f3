/*
 * Plays a local voice file through a Qt media player, on the output the audio route applied last.
 * open() loads the file and suspends until loading succeeds or fails; the playback controls then
 * go straight to the player. Its playback and media signals are merged into one engine state,
 * which is announced only when it differs from the last one told.
 */
#include "core/async/signal_wait.h"
#include "core/chat/video_playback.h"
#include "core/chat/voice_playback.h"
#include "core/helper/errors/errors.h"
#include "core/services/audio/audio_route_controller.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace zelmor {

namespace {

// Plays through the output the route controller applied last, else the sound server's default.
QAudioDevice chosenOutput()
{
    // Read once, when the engine is built, so a later route change does not move an existing
    // engine. An id whose device has gone falls through to the default output.
    const auto id = AudioRouteController::instance().appliedDeviceId();
    if (id) {
        for (const QAudioDevice &device : QMediaDevices::audioOutputs()) {
            if (QString::fromUtf8(device.id()) == *id)
                return device;
        }
    }
    return QMediaDevices::defaultAudioOutput();
}

class PlayerVoiceEngine final : public VoiceEngine
{
public:
    PlayerVoiceEngine()
        : _player(new QMediaPlayer(this))
        , _output(new QAudioOutput(chosenOutput(), this))
    {
        _player->setAudioOutput(_output);
        connect(_player, &QMediaPlayer::positionChanged, this, &VoiceEngine::positionChanged);
        connect(_player, &QMediaPlayer::playbackStateChanged, this, [this] { tell(); });
        connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this] { tell(); });
    }

    QCoro::Task<> open(QString path) override
    {
        // The engine may be deleted while open() is suspended, so the check after the wait goes
        // through this weak pointer and not through the member.
        QPointer<QMediaPlayer> player = _player;
        _player->stop();
        _player->setSource(QUrl::fromLocalFile(path));
        SignalWait wait(mediaLoaded(_player->mediaStatus()), std::bind_front(&armMediaLoad, player));
        const QString failure = co_await wait;
        // An empty text means the media loaded; any other text is the reason for the failure.
        if (!failure.isEmpty())
            throw StateError(failure);
        if (player && !player->hasAudio())
            throw StateError(QStringLiteral("the voice file holds no sound"));
    }
    void setSpeed(double speed) override { _player->setPlaybackRate(speed); }
    void play() override { _player->play(); }
    void pause() override { _player->pause(); }
    void seek(qint64 ms) override { _player->setPosition(ms); }
    void dispose() override
    {
        _player->stop();
        // Clearing the source lets go of the file and brings the state back to idle.
        _player->setSource({});
    }
    std::optional<qint64> whole() const override
    {
        const qint64 ms = _player->duration();
        // Qt reports 0 while the length is unknown, which becomes no value.
        return ms > 0 ? std::optional<qint64>(ms) : std::nullopt;
    }

private:
    void tell()
    {
        const VoiceEngineState state = stateNow();
        // One action can raise both player signals; the second finds the same state and stays
        // silent.
        if (state == _last)
            return;
        _last = state;
        Q_EMIT stateChanged(state);
    }
    VoiceEngineState stateNow() const
    {
        // The media status is asked before the playback state because a player at the end of its
        // file is also stopped, and would otherwise pass for paused.
        switch (_player->mediaStatus()) {
        case QMediaPlayer::NoMedia:
            return VoiceEngineState::idle;
        case QMediaPlayer::LoadingMedia:
        case QMediaPlayer::StalledMedia:
        case QMediaPlayer::BufferingMedia:
            return VoiceEngineState::loading;
        case QMediaPlayer::EndOfMedia:
            return VoiceEngineState::finished;
        default:
            return _player->playbackState() == QMediaPlayer::PlayingState ? VoiceEngineState::playing : VoiceEngineState::paused;
        }
    }

    QMediaPlayer *_player;
    QAudioOutput *_output;
    VoiceEngineState _last = VoiceEngineState::idle;
};

} // namespace

VoiceEngine::Maker VoiceEngine::playerMaker()
{
    return [] { return std::make_unique<PlayerVoiceEngine>(); };
}

} // namespace zelmor
