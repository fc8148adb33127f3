#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelmor {

enum class AlertKind { emergency, call, message, broadcast, channel };

// One alert the customer server raised for this user, from a live event or a wake event.
struct AppAlert
{
    AlertKind kind = AlertKind::channel;
    QString title; // trimmed, never empty
    QString body; // trimmed
    // The server's wake id in decimal, or a key of the alert centre's own ("channel-sos:" + id).
    QString wakeId;
    std::optional<QString> channelId;
    std::optional<qint64> actorUserId;
    bool isInvite = false;
    std::optional<qint64> invitationId;

    // None without a usable title.
    static std::optional<AppAlert> tryParse(const QVariantMap &map);
};

} // namespace zelmor
