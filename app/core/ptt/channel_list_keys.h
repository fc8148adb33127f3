#pragma once

#include <QString>

namespace zelmor {

// Preferences written by the channel list sync.
struct ChannelListKeys
{
    // JSON text of the last channel list answer in its wire form; the talk, whisper and SOS
    // checks of the joined channel read it.
    static inline const QString customerChannelCache = QStringLiteral("customer_channel_cache");
    static inline const QString approvedMapTileUrlTemplate = QStringLiteral("approved_map_tile_url_template");
};

} // namespace zelmor
