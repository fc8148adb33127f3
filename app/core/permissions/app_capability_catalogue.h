#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

enum class AppCapabilityArea { people, chat, talk, map, calls, profile };
// "People", "Chat", "Talk", "Map", "Calls", "Your profile".
QString appCapabilityAreaLabel(AppCapabilityArea area);

// One fixed entry of the capability catalogue: what the user reads about a capability key.
struct AppCapability
{
    QString key;
    QString title;
    QString description;
    QString icon; // a Material icon name
    AppCapabilityArea area;
};

class AppCapabilityCatalogue
{
public:
    // The 56 entries in catalogue order.
    static const QList<AppCapability> &entries();
    static std::optional<AppCapability> find(const QString &key);
};

} // namespace zelmor
