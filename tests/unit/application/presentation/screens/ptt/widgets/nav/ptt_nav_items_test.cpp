/*
 * Checks which navigation items a bar receives, how they are labelled and badged, and which of
 * them the stored permissions switch on. Building the list and enabling an item are separate
 * steps: the first takes the bar's layout flags and badge states, the second takes a tab index and
 * the permissions. The tab index ties the two together, so it has to stay the same whichever items
 * a bar leaves out.
 */
#include "application/presentation/screens/ptt/widgets/nav/ptt_nav_items.h"
#include "core/localization/ptt_localizations.h"
#include "core/policy/app_permissions.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Reduces the items to their tab indexes in bar order, so a comparison covers both the selection
// and the sequence.
QList<int> tabsOf(const QList<PttNavItem> &items)
{
    QList<int> tabs;
    for (const PttNavItem &item : items)
        tabs.append(item.tabIndex);
    return tabs;
}

} // namespace

TEST(PttNavItems, WhichItemsEachBarGets)
{
    const PttLocalizations english(QLocale(QStringLiteral("en")));
    struct Case
    {
        const char *bar;
        bool includeTalk;
        bool leaveOut;
        QList<int> tabs;
    };
    // An index names a tab, not a place in the bar: without Talk, the third item of the bottom
    // dock is tab 3. Leaving out Chat and People removes tabs 0 and 1, and the Talk flag decides
    // tab 2 on its own.
    const Case cases[] = {
        { "bottom dock", false, false, { 0, 1, 3, 4 } },
        { "rail and watch bar", true, false, { 0, 1, 2, 3, 4 } },
        { "sidebar", true, true, { 2, 3, 4 } },
        { "no Talk, no Chat or People", false, true, { 3, 4 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(tabsOf(pttNavItems(english, true, true, c.includeTalk, c.leaveOut)), c.tabs) << c.bar;

    // Talk is included and nothing left out, so the list has five items and the fixed positions 0
    // to 4 below exist.
    const QList<PttNavItem> all = pttNavItems(english, true, false, true, false);
    const QStringList labels { all[0].label, all[1].label, all[2].label, all[3].label, all[4].label };
    EXPECT_EQ(labels, (QStringList { "Chat", "Users", "Zelmor", "Map", "Me" }));
    const QStringList icons { all[0].icon, all[1].icon, all[2].icon, all[3].icon, all[4].icon };
    EXPECT_EQ(icons, (QStringList { "chat", "group", "house", "map", "person" }));

    // Only Chat carries the unread-chat badge and only Me the news badge.
    const auto badges = [&english](bool chat, bool me) {
        // Collects the tabs that carry a badge, so a badge on a wrong item shows up as well as a
        // missing one.
        QList<int> marked;
        for (const PttNavItem &item : pttNavItems(english, chat, me, true, false))
            if (item.badge)
                marked.append(item.tabIndex);
        return marked;
    };
    EXPECT_EQ(badges(true, false), QList<int> { 0 });
    EXPECT_EQ(badges(false, true), QList<int> { 4 });
    EXPECT_TRUE(badges(false, false).isEmpty());
    // The sidebar has no Chat item, so no chat badge shows there.
    for (const PttNavItem &item : pttNavItems(english, true, false, true, true))
        EXPECT_FALSE(item.badge) << item.tabIndex;

    const PttLocalizations persian(QLocale(QStringLiteral("fa")));
    EXPECT_EQ(pttNavItems(persian, false, false, false, false).first().label, QStringLiteral("گفتگو"));
}

// Runs the same switches through stored permission text and through a plain map of keys. Tabs 2
// and 4 stay enabled even in the row that turns off four keys at once.
TEST(PttNavItems, EnabledFollowsEachTabsOwnSwitch)
{
    struct Case
    {
        const char *stored;
        QList<bool> enabled; // tabs 0 .. 4
    };
    const Case cases[] = {
        { R"({})", { true, true, true, true, true } },
        { R"({"chat_tab": false})", { false, true, true, true, true } },
        { R"({"users_tab": false})", { true, false, true, true, true } },
        { R"({"map_tab": false})", { true, true, true, false, true } },
        // Talk's own switch is the frame's check, not the bars'.
        { R"({"ptt_tab": false})", { true, true, true, true, true } },
        { R"({"chat_tab": false, "users_tab": false, "map_tab": false, "ptt_tab": false})", { false, false, true, false, true } },
    };
    for (const Case &c : cases) {
        const AppPermissions permissions = AppPermissions::fromJsonText(QString::fromLatin1(c.stored));
        QList<bool> enabled;
        for (int tab = 0; tab < 5; ++tab)
            enabled.append(pttNavItemEnabled(tab, permissions));
        EXPECT_EQ(enabled, c.enabled) << c.stored;
    }
    // The bars' object of key to allowed reads the same way; a missing key is allowed.
    EXPECT_FALSE(PttNav::itemEnabled(0, { { QStringLiteral("chat_tab"), false } }));
    // Only the users key is present, so tab 0 finds no "chat_tab" entry and counts as allowed.
    EXPECT_TRUE(PttNav::itemEnabled(0, { { QStringLiteral("users_tab"), false } }));
}
