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
};

} // namespace zelmor
