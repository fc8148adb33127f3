#pragma once

#include <QDateTime>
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
};

} // namespace zelmor
