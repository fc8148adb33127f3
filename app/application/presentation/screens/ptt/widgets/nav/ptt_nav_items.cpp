/*
 * Builds the list of navigation destinations and decides which of them the account may open. A
 * plain function assembles the items with their texts already looked up, and a second one maps a
 * tab index to a capability. The QML singleton wraps both, turning items into maps and a map of
 * capabilities into permissions.
 */
#include "application/presentation/screens/ptt/widgets/nav/ptt_nav_items.h"

#include "core/localization/ptt_localizations.h"
#include "core/policy/app_permissions.h"

namespace zelmor {

QVariantMap PttNavItem::toMap() const
{
    return {
        { QStringLiteral("icon"), icon },
        { QStringLiteral("labelKey"), labelKey },
        { QStringLiteral("label"), label },
        { QStringLiteral("tabIndex"), tabIndex },
        { QStringLiteral("badge"), badge },
    };
}

QList<PttNavItem> pttNavItems(const PttLocalizations &texts, bool chatBadge, bool meBadge, bool includeTalk, bool leaveOutChatAndPeople)
{
    const auto item = [&texts](const char *icon, const char *key, int tab, bool badge) {
        const QString labelKey = QString::fromLatin1(key);
        return PttNavItem { QString::fromLatin1(icon), labelKey, texts.text(labelKey), tab, badge };
    };
    QList<PttNavItem> items;
    if (!leaveOutChatAndPeople) {
        // The tab index is fixed for each item and is not its place in the list: with Chat, People
        // and Talk left out, Map stands first but still carries 3.
        items.append(item("chat", "ptt.chat", 0, chatBadge));
        items.append(item("group", "ptt.users", 1, false));
    }
    if (includeTalk)
        items.append(item("house", "app.title", 2, false));
    items.append(item("map", "ptt.map", 3, false));
    items.append(item("person", "ptt.me", 4, meBadge));
    return items;
}

bool pttNavItemEnabled(int tabIndex, const AppPermissions &capabilities)
{
    switch (tabIndex) {
    case 0:
        return capabilities.allows(QStringLiteral("chat_tab"));
    case 1:
        return capabilities.allows(QStringLiteral("users_tab"));
    case 3:
        return capabilities.allows(QStringLiteral("map_tab"));
    // Any index without a capability of its own lands here, numbers outside the tabs included.
    default:
        return true;
    }
}

PttNav::PttNav(QObject *parent)
    : QObject(parent)
{ }

PttNav *PttNav::create(QQmlEngine *engine, QJSEngine *)
{
    return new PttNav(engine);
}

QVariantList PttNav::items(bool chatBadge, bool meBadge, bool includeTalk, bool leaveOutChatAndPeople, int)
{
    QVariantList out;
    // The texts are read from the present localizations on each call, so a list made earlier keeps
    // its old language.
    const auto list = pttNavItems(LocalizationScope::instance().localizations(), chatBadge, meBadge, includeTalk, leaveOutChatAndPeople);
    for (const PttNavItem &item : list)
        out.append(item.toMap());
    return out;
}

bool PttNav::itemEnabled(int tabIndex, const QVariantMap &capabilities)
{
    QHash<QString, bool> values;
    // Each value goes through toBool, so one that cannot be converted counts as not allowed.
    for (auto it = capabilities.begin(); it != capabilities.end(); ++it)
        values.insert(it.key(), it.value().toBool());
    return pttNavItemEnabled(tabIndex, AppPermissions(std::move(values)));
}

} // namespace zelmor
