/*
 * Holds one channel id between the screen that asks for a join and the one that carries it out,
 * shared by C++ and QML through a single instance.
 */
#include "core/ptt/pending_channel_join.h"

namespace zelmor {

PendingChannelJoin &PendingChannelJoin::instance()
{
    static auto *pending = new PendingChannelJoin();
    return *pending;
}

PendingChannelJoin *PendingChannelJoin::create(QQmlEngine *, QJSEngine *)
{
    auto *pending = &instance();
    // Without this the QML engine could delete the object that instance() keeps handing out.
    QJSEngine::setObjectOwnership(pending, QJSEngine::CppOwnership);
    return pending;
}

void PendingChannelJoin::set(std::optional<QString> channelId)
{
    if (_value == channelId)
        return;
    _value = std::move(channelId);
    Q_EMIT changed();
}

QString PendingChannelJoin::take()
{
    // Copied first, because set clears the value and emits changed before this returns.
    const QString id = channelId();
    set(std::nullopt);
    return id;
}

} // namespace zelmor
