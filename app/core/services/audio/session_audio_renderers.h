#pragma once

#include "core/services/audio/channel_audio_renderers.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace zelmor {

namespace sfu {
class AudioRenderer;
}

// The channel session's voice renderers, one per remote producer, with the output device and
// the volume the audio route and the speech ducker set: a renderer the session adopts takes
// both at once, so a voice that starts later plays where the earlier ones do.
class SessionAudioRenderers final : public ChannelAudioRenderers
{
public:
    // Takes the renderer into the set (once; a deleted renderer leaves it by itself).
    void adopt(sfu::AudioRenderer &renderer);

    void setOutputDevice(const std::optional<QString> &deviceId) override;
    QCoro::Task<> setVolume(double volume) override;

    [[nodiscard]] std::optional<QString> outputDevice() const { return _deviceId; }
    [[nodiscard]] double volume() const { return _volume; }
    [[nodiscard]] int size();

private:
    void prune();

    QList<QPointer<sfu::AudioRenderer>> _renderers;
    std::optional<QString> _deviceId;
    double _volume = 1.0;
};

} // namespace zelmor
