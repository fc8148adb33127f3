#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zelmor {

// Answer data of the update service's queries. Keys are read strictly: a missing key or a value
// of another kind throws TypeError.
struct VersionResultModel
{
    QString platform;
    QString version;
    bool forceUpdate = false;

    static VersionResultModel fromJson(const QJsonValue &json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const VersionResultModel &) const = default;
};

struct MaintenanceModel
{
    QString platform;
    bool maintenance = false;

    static MaintenanceModel fromJson(const QJsonValue &json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const MaintenanceModel &) const = default;
};

struct AppSourcesModel
{
    QString platform;
    QString official;
    QString direct;

    static AppSourcesModel fromJson(const QJsonValue &json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const AppSourcesModel &) const = default;
};

} // namespace zelmor
