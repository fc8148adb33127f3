#pragma once

#include "core/helper/ordered_json.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelmor {

// One person on the joined channel, read from "joined-room", "new-participant-joined" and
// "peer-disconnected".
struct Participant
{
    std::optional<QString> socketId;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<qint64> accountId;
    bool handRaised = false;
    bool audioMuted = false;
    bool whisperClosed = false;
    QString linkQuality;
    QString linkProtocol;

    static Participant fromJson(const QVariantMap &json);
    // "socket_id", "name", then "user_id" and "avatar_url" only when present.
    [[nodiscard]] OrderedJson toJson() const;
    // An argument left out keeps the current value.
    [[nodiscard]] Participant copyWith(std::optional<bool> audioMuted = std::nullopt, std::optional<bool> whisperClosed = std::nullopt,
        std::optional<QString> linkQuality = std::nullopt, std::optional<QString> linkProtocol = std::nullopt) const;

    bool operator==(const Participant &) const = default;
};

// The person's account id from "account_id", "accountId", "user_id", "userId" (first usable key
// wins). Only a whole positive number, or a text that is exactly such a number in decimal, is
// an id: the id decides whose messages are blocked and whose name is shown, so "abc-42" or "-5"
// must not turn into account 42 or 5.
std::optional<qint64> readAccountId(const QVariantMap &json);

// The first non-blank picture address among the avatar keys, trimmed.
std::optional<QString> readAvatar(const QVariantMap &json);

} // namespace zelmor
