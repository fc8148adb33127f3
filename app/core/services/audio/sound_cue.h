#pragma once

namespace zelmor {

// The short cues. Each has its sound, minimum interval, volume and switch in one table in the
// source; cues that share a sound share its player and its interval.
enum class SoundCue {
    press,
    release,
    notification,
    handRaised,
    branchMessage,
    teamMessage,
    privateMessage,
    channelMessage,
    sent,
    channelChange,
    dialTick,
    channelPresence,
    alert,
    whisper,
    channelInvite,
    callEnded,
};

} // namespace zelmor
