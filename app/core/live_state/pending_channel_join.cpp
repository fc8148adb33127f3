/*
 * Keeps one channel id for another screen to pick up and signals when it changes.
 */
#include "core/live_state/pending_channel_join.h"

namespace zelmor {

void PendingChannelJoin::set(std::optional<QString> channelId)
{
    // Asking for the same id again signals nothing until the value has been set back to none.
    if (_value == channelId)
        return;
    _value = std::move(channelId);
    Q_EMIT changed();
}

PendingChannelJoin &pendingChannelJoin()
{
    static auto *pending = new PendingChannelJoin();
    return *pending;
}

} // namespace zelmor
