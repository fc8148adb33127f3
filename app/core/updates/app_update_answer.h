#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

enum class AppGate { open, offerUpdate, mustUpdate, closed };

struct AppDownloadChoice
{
    QString kind;
    QString label;
    QString url;
    bool operator==(const AppDownloadChoice &) const = default;

    // A choice needs a url and a label (both trimmed, not empty); "kind" defaults to "file".
    static std::optional<AppDownloadChoice> fromJson(const QJsonValue &json);
    [[nodiscard]] QJsonObject toJson() const;
};

// What the maker's update service said about this version. The empty answer (all defaults)
// keeps the gate open.
struct AppUpdateAnswer
{
    bool maintenanceOn = false;
    QString title;
    QString message;
    std::optional<QDateTime> backBy;
    bool updateNeeded = false;
    bool updateMust = false;
    QString version;
    qint64 build = 0;
    QString notes;
    QList<AppDownloadChoice> downloads;

    [[nodiscard]] AppGate gate() const
    {
        if (maintenanceOn)
            return AppGate::closed;
        if (updateNeeded && updateMust)
            return AppGate::mustUpdate;
        if (updateNeeded)
            return AppGate::offerUpdate;
        return AppGate::open;
    }
    [[nodiscard]] bool hasSomethingToSay() const { return gate() != AppGate::open; }
    [[nodiscard]] bool stopsTheApp() const { return maintenanceOn || gate() == AppGate::mustUpdate; }
    bool operator==(const AppUpdateAnswer &) const = default;

    // The service's reply body: {"data": {"maintenance": {…}, "update": {…}}}. Anything else is
    // the empty answer.
    static AppUpdateAnswer fromServer(const QJsonValue &body);
    // The stored form of `remembered()`. Maintenance is never part of it, so an app offline is
    // never held closed by an old answer.
    static AppUpdateAnswer fromRemembered(const QString &text);
    // The update half as stored JSON text, keys in a fixed order.
    [[nodiscard]] QString remembered() const;
    // An answer that demands an update stands only while the running build is older than the one
    // it names; otherwise the empty answer.
    [[nodiscard]] AppUpdateAnswer reconsideredFor(const QString &runningVersion, qint64 runningBuild) const;

    // Whether (version, build) is newer than (thanVersion, thanBuild): the first three dotted
    // pieces as numbers, then the build.
    static bool isNewer(const QString &version, qint64 build, const QString &thanVersion, qint64 thanBuild);
};

} // namespace zelmor
