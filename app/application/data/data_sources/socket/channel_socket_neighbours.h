#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QtGlobal>

#include <functional>

class QObject;

namespace zelmor {

namespace sfu {
class AudioRenderer;
}

// What the channel socket tells services of other areas when it connects and drops: the
// account-level live link hands over to it and back, queued SOS reports go out on every
// connect, and the audio route is applied again while a connect runs. Each area's own service
// stands behind it once it is built; tests give a recorder.
class ChannelSocketNeighbours
{
public:
    virtual ~ChannelSocketNeighbours() = default;

    // The channel socket dropped: the account live link takes over the live events.
    virtual void accountLinkTakeOver() = 0;
    // The channel socket connected: the account live link closes its own socket.
    virtual void accountLinkYield() = 0;
    // The channel socket connected: queued SOS event reports are sent (not awaited).
    virtual void flushPendingSosEvents() = 0;
    // A connect started: the current audio route is applied again.
    virtual void configureAudioOutput() = 0;

    // A renderer started playing a remote voice: it joins the channel's renderers, whose output
    // device and volume the audio route and the speech ducker set.
    virtual void adoptRemoteRenderer(sfu::AudioRenderer &renderer) = 0;

    // The audio route as the media session needs it. The generation changes whenever the output
    // route is selected again: a microphone opened under an older one is reopened.
    [[nodiscard]] virtual int audioRouteGeneration() const = 0;
    // A joined channel places its sound: voice communication on, the remembered or default route.
    virtual QCoro::Task<> resetAudioRouteForChannel() = 0;
    // The channel was left: its audio arrangement ends and the sound cues hear that no voice
    // session runs (neither awaited).
    virtual void leaveChannelAudio() = 0;
    // Whether the user has blocked that account (the chat area's block list): a whisper from it
    // is not heard.
    [[nodiscard]] virtual bool isBlockedAccount(qint64 accountId) const = 0;
    // Tells the audio route's speaker-output switch ("cut the speaker") at each change of the
    // route until `context` goes: the channel's received audio follows it.
    virtual QMetaObject::Connection followSpeakerOutputMuted(QObject *context, std::function<void(bool muted)> onChange) = 0;
};

} // namespace zelmor
