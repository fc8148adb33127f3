#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace zelmor {

class AppPermissions;
class PttLocalizations;

// One destination of the home frame's bars. The tab index is the tab's identity (0 Chat,
// 1 People, 2 Talk, 3 Map, 4 Me); the icon is drawn outlined, or filled while selected.
struct PttNavItem
{
    QString icon;
    QString labelKey;
    QString label;
    int tabIndex = 0;
    bool badge = false;

    [[nodiscard]] QVariantMap toMap() const;
};

// The bars' destinations in tab order: Chat and People unless left out, Talk when included, then
// Map and Me. Only Chat and Me carry a badge.
QList<PttNavItem> pttNavItems(const PttLocalizations &texts, bool chatBadge, bool meBadge, bool includeTalk, bool leaveOutChatAndPeople);

// Whether the account may open the item's tab from a bar. Talk and Me always may here; the
// frame still checks Talk's own switch when it is selected.
bool pttNavItemEnabled(int tabIndex, const AppPermissions &capabilities);

// What the bars read of the rules above.
class PttNav : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PttNav)
    QML_SINGLETON

public:
    static PttNav *create(QQmlEngine *, QJSEngine *);

    // [{icon, labelKey, label, tabIndex, badge}] in the current language; pass L10n.revision so
    // that the binding follows a change of language.
    Q_INVOKABLE static QVariantList items(bool chatBadge, bool meBadge, bool includeTalk, bool leaveOutChatAndPeople, int revision = 0);
    // `capabilities`: capability key to allowed, as the frame hands it to the bars.
    Q_INVOKABLE static bool itemEnabled(int tabIndex, const QVariantMap &capabilities);

private:
    explicit PttNav(QObject *parent);
};

} // namespace zelmor
