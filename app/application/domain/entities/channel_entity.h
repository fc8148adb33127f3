#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// A channel the signed-in account may use, as the domain sees it.
struct ChannelEntity
{
    // Local row id; 1, 2, 3 … by position for channels that never had a row.
    qint64 id = 0;
    QString name;
    // The customer server's channel id: the id used to join.
    std::optional<QString> serverChannelId;
    std::optional<qint64> policyRevision;
    bool canListen = false;
    bool canSpeak = false;
    bool canSendSos = false;
    bool canViewMap = false;
    bool canWhisper = false;
    bool recordingAllowed = false;
    QString icon;
    QString colour;

    [[nodiscard]] bool canJoinForPtt() const { return serverChannelId && !serverChannelId->trimmed().isEmpty() && canListen; }
    [[nodiscard]] bool canTransmitForPtt() const { return canJoinForPtt() && canSpeak; }
    [[nodiscard]] std::optional<QString> pttChannelId() const { return canJoinForPtt() ? serverChannelId : std::nullopt; }
    // "ChannelEntity(id: 3, name: Ops, serverChannelId: c-ops, canJoinForPtt: true, canTransmitForPtt: false)"
    [[nodiscard]] QString toString() const
    {
        const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        return QStringLiteral("ChannelEntity(id: %1, name: %2, serverChannelId: %3, canJoinForPtt: %4, canTransmitForPtt: %5)")
            .arg(QString::number(id), name, serverChannelId.value_or(QStringLiteral("null")), flag(canJoinForPtt()),
                flag(canTransmitForPtt()));
    }

    bool operator==(const ChannelEntity &) const = default;
};

} // namespace zelmor
