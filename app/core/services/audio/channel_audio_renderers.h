#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zelmor {

// The renderers that play a channel's received voices (one per remote audio producer). The media
// session implements this; the composition root hands it to the audio route, which moves the
// renderers to the chosen output, and the speech service lowers them while it speaks.
class ChannelAudioRenderers
{
public:
    virtual ~ChannelAudioRenderers();
    // Plays every renderer, present and future, on this output device; none: the default output.
    virtual void setOutputDevice(const std::optional<QString> &deviceId) = 0;
    // Playback volume (0.0 to 1.0) of every renderer, present and future. Throws when the
    // renderers cannot take it.
    virtual QCoro::Task<> setVolume(double volume) = 0;
};

} // namespace zelmor
