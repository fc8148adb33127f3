#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zelmor {

// How a player's sound is treated by the system. Desktop audio ignores these; phone platforms
// honour them.
enum class SoundContext { cue, cueInVoiceSession, ringback };

// One platform audio player. Operations that fail throw; callers decide what a failure means.
class SoundPlayer
{
public:
    virtual ~SoundPlayer();

    // Optional settings: each answers false when the platform refuses it.
    virtual bool applyContext(SoundContext context) = 0;
    virtual bool useMediaPlayerMode() = 0;
    // true: loop at the end; false: stop at the end and keep the source.
    virtual bool setLooping(bool loop) = 0;

    virtual void setVolume(double volume) = 0;
    virtual void stop() = 0;
    // Starts playing; completes once the sound is playing, throws when it cannot start.
    virtual QCoro::Task<> playBytes(QByteArray bytes, QString mimeType, double volume) = 0;
    virtual QCoro::Task<> playAsset(QString path, QString mimeType, double volume) = 0;
    // Continues after a completion; throws when it cannot.
    virtual void resume() = 0;
    // Called at every end of the sound (not while it loops). Replaces an earlier callback;
    // an empty function stops watching.
    virtual void onCompleted(std::function<void()> callback) = 0;
    // Frees the platform player; the object must not be played again.
    virtual void release() = 0;
};

// The platform side of the sound service: players, packaged assets and the global audio scope.
class SoundPlatform
{
public:
    virtual ~SoundPlatform();
    virtual std::shared_ptr<SoundPlayer> createPlayer(const QString &playerId) = 0;
    // The whole asset under its key ("assets/sounds/press.mp3"); throws when it cannot be read.
    virtual QByteArray loadAsset(const QString &assetKey) = 0;
    // Applies a context to every player of the process; false when refused.
    virtual bool applyGlobalContext(SoundContext context) = 0;
    // Invokes a method on a named platform channel; throws when nobody answers.
    virtual void invokeChannel(const QString &channel, const QString &method) = 0;
};

// Players from Qt Multimedia; assets from the application's resources.
std::unique_ptr<SoundPlatform> makeQtSoundPlatform();

} // namespace zelmor
