/*
 * Holds the list of names that tryParseLiveEvent() accepts; an event with another name is dropped
 * there. A name added here also needs its branch in liveStateChangeOf(), or no change comes of it.
 */
#include "core/live_state/live_state_feed.h"

#include <QStringList>

namespace zelmor {

const QStringList LiveStateFeed::eventNames = {
    QStringLiteral("live:membership-changed"),
    QStringLiteral("live:channel-changed"),
    QStringLiteral("live:account-changed"),
    QStringLiteral("live:members-changed"),
    QStringLiteral("live:message"),
    QStringLiteral("live:message-read"),
    QStringLiteral("live:resync-required"),
    QStringLiteral("live:alert"),
    QStringLiteral("live:channel-invite"),
    QStringLiteral("live:prepared-messages-changed"),
    QStringLiteral("live:group-chats-changed"),
};

} // namespace zelmor
