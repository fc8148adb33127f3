#pragma once

#include <QString>

namespace zelmor {

// Preferences of the channel session that outlive one run of the program.
struct PttSessionKeys
{
    // The joined room (a channel id or name); a non-blank value means a session was running.
    static inline const QString roomName = QStringLiteral("room_name");
    static inline const QString activeChannelName = QStringLiteral("active_channel_name");
    static inline const QString activeChannelId = QStringLiteral("active_channel_id");
    static inline const QString displayName = QStringLiteral("display_name");
    // The id the signalling server gave the channel socket of the joined room.
    static inline const QString socketId = QStringLiteral("socket_id");
    // My whisper-open switch (default on) and my microphone-muted announcement (default off).
    static inline const QString whisper = QStringLiteral("whisper");
    static inline const QString isMuted = QStringLiteral("is_muted");
    // Whether connection warnings reach the user (default on).
    static inline const QString connectionWarnings = QStringLiteral("connection_warnings");
};

} // namespace zelmor
