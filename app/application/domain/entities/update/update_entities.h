#pragma once

#include <QJsonObject>
#include <QString>

namespace zelmor {

enum class AppPlatform { android, ios, unknown };
QString appPlatformName(AppPlatform platform);
// Lower-cased: "android", "ios", anything else unknown.
AppPlatform appPlatformFromWire(const QString &platform);

// What the update service said, as the entry flow uses it. Compared by value over all fields;
// JSON form {"success", "message", "result": {…model keys…}}.
struct VersionCheckEntity
{
    bool success = false;
    QString message;
    QString platform;
    QString version;
    bool forceUpdate = false;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const VersionCheckEntity &) const = default;
};

struct MaintenanceCheckEntity
{
    bool success = false;
    QString message;
    QString platform;
    bool maintenance = false;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const MaintenanceCheckEntity &) const = default;
};

struct AppSourcesEntity
{
    bool success = false;
    QString message;
    AppPlatform platform = AppPlatform::unknown;
    QString official; // the official store link
    QString direct; // a direct download link; counts only for Android

    [[nodiscard]] bool hasOfficial() const { return !official.isEmpty(); }
    [[nodiscard]] bool hasDirect() const { return platform == AppPlatform::android && !direct.isEmpty(); }
    [[nodiscard]] bool hasValidSources() const { return hasOfficial() || hasDirect(); }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const AppSourcesEntity &) const = default;
};

} // namespace zelmor
