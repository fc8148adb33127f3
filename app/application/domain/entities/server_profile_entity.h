#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// One verified customer server.
struct ServerProfileEntity
{
    // A random UUID made at the first save, or "endpoint-profile-" + a built-in profile name.
    QString id;
    QString name;
    // Trimmed, without a trailing "/".
    QString baseUrl;
    QString socketUrl;
    QDateTime createdAt;
    bool trustedBootstrap = false;
    // The profile is usable only before this.
    std::optional<QDateTime> trustExpiresAt;
    std::optional<QDateTime> lastUsedAt;
    // The verified document's allowed domains (hosts); empty for a built-in profile.
    QStringList allowedDomains;

    bool operator==(const ServerProfileEntity &) const = default;
};

} // namespace zelmor
