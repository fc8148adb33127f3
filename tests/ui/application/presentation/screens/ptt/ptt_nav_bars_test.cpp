/*
 * Tests the navigation bars apart from the frame's C++ state. A small QML item plays the frame: it
 * picks a bar by width, owns selectedTab and passes its state down as properties. A press comes
 * back through the bar's select signal, choose() decides whether the selection changes, and the
 * bindings carry the result to the bar and the orb. The tests write properties on that item, press
 * by mouse or key, and read items, badges and accessibility nodes back by objectName. Loaders
 * build the bars, so a resize can destroy one, and items have to be looked up again afterwards.
 */
#include "../../host_window.h"

#include <QAccessible>
#include <QDir>
#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The bars placed as the home frame places them, by width: watch bar below 300, bottom dock with
// the orb up to 899, rail up to 1199, sidebar from 1200 (Chat and People shown as Talk there).
const QString frameQml = QStringLiteral(R"(
Item {
    id: frame
    objectName: "frame"
    anchors.fill: parent
    property int selectedTab: 2
    property var capabilities: ({ chat_tab: true, users_tab: true, map_tab: true, ptt_tab: true })
    property bool onChannel: false
    property bool meNews: false
    property bool hasUnreadChat: false
    readonly property string pattern: width < 300 ? "watch" : (width < 900 ? "dock" : (width < 1200 ? "rail" : "sidebar"))
    readonly property int shownIndex: pattern === "sidebar" && selectedTab < 2 ? 2 : selectedTab
    readonly property bool sideways: pattern === "rail" || pattern === "sidebar"
    function choose(i) { if (i === 2 || PttNav.itemEnabled(i, capabilities)) selectedTab = i }

    Rectangle {
        anchors.top: parent.top
        anchors.bottom: frame.pattern === "watch" ? watchBar.top : parent.bottom
        anchors.left: frame.sideways ? sideNav.right : parent.left
        anchors.right: parent.right
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.gradient0 }
            GradientStop { position: 1; color: AppTheme.gradient2 }
        }
        Label {
            anchors.centerIn: parent
            text: ["Chat", "People", "Talk", "Map", "Me"][frame.shownIndex]
            color: AppTheme.onSurface
            font.pixelSize: 22
        }
    }
    Loader {
        id: watchBar
        active: frame.pattern === "watch"
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        sourceComponent: PttWatchNavigationBar {
            selectedTab: frame.selectedTab; onChannel: frame.onChannel; capabilities: frame.capabilities
            meNews: frame.meNews; hasUnreadChat: frame.hasUnreadChat
            onSelect: (i) => frame.choose(i)
        }
    }
    Loader {
        id: dock
        active: frame.pattern === "dock"
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        sourceComponent: PttHomeNavigationBar {
            selectedTab: frame.selectedTab; capabilities: frame.capabilities
            meNews: frame.meNews; hasUnreadChat: frame.hasUnreadChat
            onSelect: (i) => frame.choose(i)
        }
    }
    Loader {
        active: frame.pattern === "dock"
        anchors.horizontalCenter: parent.horizontalCenter
        y: dock.y + 6 - height / 2
        sourceComponent: PttHomeCenterButton {
            selected: frame.selectedTab === 2
            onPressed: frame.choose(2)
        }
    }
    Loader {
        id: sideNav
        active: frame.sideways
        anchors.left: parent.left; anchors.top: parent.top; anchors.bottom: parent.bottom
        sourceComponent: PttHomeSideNavigation {
            shownIndex: frame.shownIndex; onChannel: frame.onChannel; capabilities: frame.capabilities
            meNews: frame.meNews; hasUnreadChat: frame.hasUnreadChat
            leaveOutChatAndPeople: frame.pattern === "sidebar"; extended: frame.pattern === "sidebar"
            onSelect: (i) => frame.choose(i)
        }
    }
}
)");

// Hosts frameQml in a window of the given size and reaches into it by objectName. The items belong
// to the window held in host, so pointers taken from a Frame must not be used after it is gone.
struct Frame
{
    zt::Host host;
    QQuickItem *frame = nullptr;

    explicit Frame(int width, int height = 640)
    {
        host = zt::hostWindow(frameQml, width, height);
        frame = host.find(QStringLiteral("frame"));
    }
    // Finds hidden items as well, so null means that the item is not there at all; visibility
    // needs its own check. Without a window it gives null too.
    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        return host.window ? zt::findVisual(host.window->contentItem(), name) : nullptr;
    }
    [[nodiscard]] QQuickItem *child(QQuickItem *parent, const QString &name) const { return zt::findVisual(parent, name); }
    // Writes the property directly and so goes past choose(): a test can select a tab that is
    // switched off, which a press could not do.
    void set(const char *name, const QVariant &value) const { QQmlProperty::write(frame, QString::fromLatin1(name), value); }
    [[nodiscard]] int selected() const { return QQmlProperty::read(frame, QStringLiteral("selectedTab")).toInt(); }
    // The items with objectName `prefix<i>` for i in 0 .. 4, as the indices present.
    [[nodiscard]] QList<int> present(const QString &prefix) const
    {
        QList<int> tabs;
        for (int i = 0; i < 5; ++i)
            if (item(prefix + QString::number(i)))
                tabs.append(i);
        return tabs;
    }
    // Replaces the whole map instead of merging into it. A key left out counts as allowed: with
    // just chat_tab set to false, People can still be selected.
    void capabilities(const QVariantMap &map) const { set("capabilities", map); }
};

bool filledIcon(QQuickItem *icon)
{
    return QQmlProperty::read(icon, QStringLiteral("filled")).toBool();
}

// A badge that does not exist and one that is hidden both count as not shown.
bool badgeShown(QQuickItem *within)
{
    QQuickItem *badge = zt::findVisual(within, QStringLiteral("ptt-nav-badge"));
    return badge && badge->isVisible();
}

const QString unavailable = QStringLiteral("This feature is unavailable for this account or policy.");

// Searches depth first, beginning with the item itself, because the node with the button role may
// sit on an inner child of the named item. Returns null when no button is found.
QAccessibleInterface *accessibleButtonIn(QQuickItem *item)
{
    // The interface can be null for an item without accessibility data, so it is tested before its
    // role is read.
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item); iface && iface->role() == QAccessible::Button)
        return iface;
    for (QQuickItem *child : item->childItems())
        if (QAccessibleInterface *found = accessibleButtonIn(child))
            return found;
    return nullptr;
}

} // namespace

TEST(PttNavBars, EachWidthGetsItsNavigation)
{
    struct Case
    {
        int width;
        const char *key;
        const char *itemPrefix;
        QList<int> tabs;
        bool orb;
    };
    // One width from inside each band. At 420 index 2 is missing because the orb stands for Talk,
    // and at 1280 indices 0 and 1 are missing because the sidebar leaves out Chat and People.
    const Case cases[] = {
        { 280, "ptt-watch-navigation-bar", "ptt-watch-tab-", { 0, 1, 2, 3, 4 }, false },
        { 420, "ptt-animated-bottom-navigation-bar", "ptt-bottom-tab-", { 0, 1, 3, 4 }, true },
        { 1000, "ptt-rail-navigation", "ptt-side-destination-", { 0, 1, 2, 3, 4 }, false },
        { 1280, "ptt-sidebar-navigation", "ptt-side-destination-", { 2, 3, 4 }, false },
    };
    const QStringList keys { "ptt-watch-navigation-bar", "ptt-animated-bottom-navigation-bar", "ptt-rail-navigation",
        "ptt-sidebar-navigation" };
    zt::Looks looks;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Frame frame(c.width, c.width < 300 ? 360 : 640);
        ASSERT_NE(frame.frame, nullptr);
        // Checks all four names at each width, so a second bar left standing fails as well as a
        // missing one.
        for (const QString &key : keys)
            EXPECT_EQ(frame.item(key) != nullptr, key == QLatin1String(c.key)) << qPrintable(key);
        EXPECT_EQ(frame.present(QString::fromLatin1(c.itemPrefix)), c.tabs);
        EXPECT_EQ(frame.item(QStringLiteral("ptt-home-center-button")) != nullptr, c.orb);

        // Right to left: the rail stands on the right, the dock starts with Chat on the right.
        looks.set(false, QStringLiteral("fa"));
        QQuickItem *first = frame.item(QString::fromLatin1(c.itemPrefix) + QString::number(c.tabs.first()));
        ASSERT_NE(first, nullptr);
        // The middle of the first item is compared in scene coordinates with half the window
        // width: at 420 it must lie right of 210 in Persian and left of 210 in English. On the
        // sidebar the first item is Talk, as c.tabs begins with 2 there.
        const double firstX = first->mapToScene(QPointF(first->width() / 2, 0)).x();
        if (c.width >= 900) {
            QQuickItem *nav = frame.item(QString::fromLatin1(c.key));
            EXPECT_GT(nav->mapToScene(QPointF(nav->width() / 2, 0)).x(), c.width / 2.0);
        }
        EXPECT_GT(firstX, c.width / 2.0);
        looks.set(false, QStringLiteral("en"));
        // Looked up again instead of reusing the earlier pointer, which would dangle if the
        // language change had rebuilt the item.
        first = frame.item(QString::fromLatin1(c.itemPrefix) + QString::number(c.tabs.first()));
        const double firstXLtr = first->mapToScene(QPointF(first->width() / 2, 0)).x();
        EXPECT_LT(firstXLtr, c.width / 2.0);

        // A lived-in look for the pictures: Map shown, news and unread chat, People switched
        // off, on a channel.
        frame.set("selectedTab", 3);
        frame.set("meNews", true);
        frame.set("hasUnreadChat", true);
        frame.set("onChannel", true);
        frame.capabilities({ { "chat_tab", true }, { "users_tab", false }, { "map_tab", true }, { "ptt_tab", true } });
        // Waits out the fades, such as the 180 ms dimming of a switched-off tab, so that the
        // pictures show the settled state.
        QTest::qWait(300);
        looks.saveEach(frame.host.window, QStringLiteral("ptt-nav-%1").arg(c.width));
        // The dock gets a second set of pictures with Talk selected, because the orb's icon is
        // filled just in that state.
        if (c.orb) {
            frame.set("selectedTab", 2);
            frame.set("onChannel", false);
            QTest::qWait(300);
            looks.saveEach(frame.host.window, QStringLiteral("ptt-nav-%1-talk").arg(c.width));
        }
    }
}

TEST(PttNavBars, BottomDockAndOrb)
{
    Frame frame(420);
    QQuickItem *bar = frame.item(QStringLiteral("ptt-animated-bottom-navigation-bar"));
    QQuickItem *orb = frame.item(QStringLiteral("ptt-home-center-button"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(orb, nullptr);
    // The signals are declared in QML and have no C++ member to point at, so the spies connect by
    // signature text.
    QSignalSpy selects(bar, SIGNAL(select(int)));
    QSignalSpy orbPresses(orb, SIGNAL(pressed()));
    // Both lambdas search anew on each call and hold no item between steps.
    const auto tab = [&](int i) { return frame.item(QStringLiteral("ptt-bottom-tab-%1").arg(i)); };
    const auto tabIcon = [&](int i) { return frame.child(tab(i), QStringLiteral("ptt-bottom-tab-icon")); };

    // Talk selected: no item active, the orb's house filled.
    EXPECT_DOUBLE_EQ(bar->height(), 76);
    for (int i : { 0, 1, 3, 4 })
        EXPECT_FALSE(filledIcon(tabIcon(i))) << i;
    EXPECT_TRUE(filledIcon(frame.child(orb, QStringLiteral("ptt-home-center-icon"))));
    // This interface is kept for the whole test. Its state() is asked again after each change, so
    // the answer follows the selection.
    QAccessibleInterface *orbNode = QAccessible::queryAccessibleInterface(orb);
    ASSERT_NE(orbNode, nullptr);
    EXPECT_EQ(orbNode->text(QAccessible::Name), QStringLiteral("Talk"));
    EXPECT_TRUE(orbNode->state().selected);

    // The items keep out of the orb's notch, on either side.
    const double centre = bar->width() / 2;
    const double halfChord = QQmlProperty::read(bar, QStringLiteral("notchHalfChord")).toDouble();
    EXPECT_GE(halfChord, orb->width() / 2);
    EXPECT_LE(tab(1)->mapToItem(bar, QPointF(tab(1)->width(), 0)).x(), centre - halfChord);
    EXPECT_GE(tab(3)->mapToItem(bar, QPointF(0, 0)).x(), centre + halfChord);

    // A press selects; Map becomes the active item and the orb lets go.
    zt::click(frame.host.window, tab(3));
    // takeFirst() also empties the spy, so the later count of 1 stands for the press on Chat
    // alone.
    EXPECT_EQ(selects.takeFirst().at(0).toInt(), 3);
    EXPECT_EQ(frame.selected(), 3);
    EXPECT_TRUE(filledIcon(tabIcon(3)));
    EXPECT_FALSE(filledIcon(frame.child(orb, QStringLiteral("ptt-home-center-icon"))));
    EXPECT_FALSE(orbNode->state().selected);
    // The orb has its own pressed signal, which the frame turns into choose(2). That index skips
    // the capability check, so Talk can be selected whatever the map says.
    zt::click(frame.host.window, orb);
    EXPECT_EQ(orbPresses.count(), 1);
    EXPECT_EQ(frame.selected(), 2);

    // Chat switched off: dimmed, said disabled, yet a press still reaches the frame (which says
    // why); the frame keeps the selection.
    frame.capabilities({ { "chat_tab", false } });
    EXPECT_DOUBLE_EQ(tab(0)->opacity(), 1.0) << "fades over 180 ms";
    QTest::qWait(250);
    EXPECT_DOUBLE_EQ(tab(0)->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(tab(1)->opacity(), 1.0);
    QAccessibleInterface *chatNode = accessibleButtonIn(tab(0));
    ASSERT_NE(chatNode, nullptr);
    EXPECT_EQ(chatNode->text(QAccessible::Name), QStringLiteral("Chat"));
    EXPECT_EQ(chatNode->text(QAccessible::Description), unavailable);
    EXPECT_EQ(accessibleButtonIn(tab(1))->text(QAccessible::Description), QString());
    // The bar emits select(0) even for the dimmed tab. choose(0) then finds the tab disabled and
    // leaves selectedTab at 2.
    zt::click(frame.host.window, tab(0));
    ASSERT_EQ(selects.count(), 1);
    EXPECT_EQ(selects.takeFirst().at(0).toInt(), 0);
    EXPECT_EQ(frame.selected(), 2);

    // Keyboard: Tab reaches the items, Space and Enter press them.
    tab(4)->forceActiveFocus();
    QTest::keyClick(frame.host.window, Qt::Key_Space);
    EXPECT_EQ(frame.selected(), 4);
    tab(3)->forceActiveFocus();
    QTest::keyClick(frame.host.window, Qt::Key_Return);
    EXPECT_EQ(frame.selected(), 3);
    orb->forceActiveFocus();
    QTest::keyClick(frame.host.window, Qt::Key_Enter);
    EXPECT_EQ(frame.selected(), 2);

    // Badges: unread chat on Chat, news on Me, nowhere else.
    EXPECT_FALSE(badgeShown(tab(0)));
    frame.set("hasUnreadChat", true);
    frame.set("meNews", true);
    EXPECT_TRUE(badgeShown(tab(0)));
    EXPECT_TRUE(badgeShown(tab(4)));
    EXPECT_FALSE(badgeShown(tab(1)));
    EXPECT_FALSE(badgeShown(tab(3)));

    // A watch display: the small bar, notch and orb, the orb still inside the notch.
    QQmlProperty::write(bar, QStringLiteral("watch"), true);
    QQmlProperty::write(orb, QStringLiteral("watch"), true);
    EXPECT_DOUBLE_EQ(bar->height(), 54);
    EXPECT_DOUBLE_EQ(orb->width(), 42);
    EXPECT_DOUBLE_EQ(QQmlProperty::read(bar, QStringLiteral("gapWidth")).toDouble(), 66);
    // The gap is 66 wide and the orb 42, so half the notch opening must lie between 21, to hold
    // the orb, and 33, to stay within the gap.
    const double watchChord = QQmlProperty::read(bar, QStringLiteral("notchHalfChord")).toDouble();
    EXPECT_GE(watchChord, orb->width() / 2);
    EXPECT_LE(watchChord, 33);
}

// Follows one window from rail to sidebar and back. Unlike the dock, the rail emits nothing for a
// disabled tab, so the frame gets no chance to refuse the press.
TEST(PttNavBars, RailAndSidebar)
{
    Frame frame(1000);
    QQuickItem *rail = frame.item(QStringLiteral("ptt-rail-navigation"));
    ASSERT_NE(rail, nullptr);
    QSignalSpy selects(rail, SIGNAL(select(int)));
    const auto destination = [&](int i) { return frame.item(QStringLiteral("ptt-side-destination-%1").arg(i)); };

    // Chat off: disabled, and a press does nothing (no toast, no select).
    frame.capabilities({ { "chat_tab", false } });
    zt::click(frame.host.window, destination(0));
    EXPECT_EQ(selects.count(), 0);
    EXPECT_EQ(frame.selected(), 2);
    EXPECT_EQ(accessibleButtonIn(destination(0))->text(QAccessible::Description), unavailable);
    // users_tab is missing from the map just written, and People still answers, which shows that
    // the refusal above concerns Chat alone.
    zt::click(frame.host.window, destination(1));
    ASSERT_EQ(selects.count(), 1);
    EXPECT_EQ(selects.takeFirst().at(0).toInt(), 1);
    destination(4)->forceActiveFocus();
    QTest::keyClick(frame.host.window, Qt::Key_Space);
    EXPECT_EQ(frame.selected(), 4);
    QAccessibleInterface *me = accessibleButtonIn(destination(4));
    EXPECT_EQ(me->text(QAccessible::Name), QStringLiteral("Me"));
    EXPECT_TRUE(me->state().selected);

    // The mark: no text on the rail; the chat badge on Chat.
    QQuickItem *markText = frame.item(QStringLiteral("ptt-side-status-text"));
    ASSERT_NE(markText, nullptr);
    EXPECT_FALSE(markText->isVisible());
    frame.set("hasUnreadChat", true);
    EXPECT_TRUE(badgeShown(destination(0)));

    // Sidebar: Talk, Map and Me; Chat selected in the frame shows as Talk; the mark reads.
    frame.host.window->resize(1280, 640);
    QTest::qWait(50);
    QQuickItem *sidebar = frame.item(QStringLiteral("ptt-sidebar-navigation"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(frame.item(QStringLiteral("ptt-rail-navigation")), nullptr);
    EXPECT_GE(sidebar->width(), 236);
    EXPECT_EQ(frame.present(QStringLiteral("ptt-side-destination-")), (QList<int> { 2, 3, 4 }));
    // hasUnreadChat is still true from the rail, so a badge would show if the Chat item were
    // there. No badge item and a hidden one both pass.
    EXPECT_EQ(frame.item(QStringLiteral("ptt-nav-badge")) ? frame.item(QStringLiteral("ptt-nav-badge"))->isVisible() : false, false)
        << "no Chat item, no chat badge";
    // Writes 0 directly. On the sidebar an index below 2 is shown as 2, so Talk is marked while
    // selectedTab stays 0.
    frame.set("selectedTab", 0);
    EXPECT_TRUE(accessibleButtonIn(destination(2))->state().selected);
    markText = frame.item(QStringLiteral("ptt-side-status-text"));
    ASSERT_NE(markText, nullptr);
    EXPECT_TRUE(markText->isVisible());
    EXPECT_EQ(QQmlProperty::read(markText, QStringLiteral("text")).toString(), QStringLiteral("Disconnected"));
    frame.set("onChannel", true);
    EXPECT_EQ(QQmlProperty::read(markText, QStringLiteral("text")).toString(), QStringLiteral("Connected"));
    EXPECT_LE(markText->width(), 160);

    // Narrowing back to the rail shows Chat selected again: the frame kept the selection.
    frame.host.window->resize(1000, 640);
    QTest::qWait(50);
    EXPECT_TRUE(accessibleButtonIn(destination(0))->state().selected);
}

// Covers the small bar for widths below 300, where all five tabs are plain buttons and Talk
// carries a dot while the user is on a channel.
TEST(PttNavBars, WatchBar)
{
    Frame frame(280, 360);
    QQuickItem *bar = frame.item(QStringLiteral("ptt-watch-navigation-bar"));
    ASSERT_NE(bar, nullptr);
    QSignalSpy selects(bar, SIGNAL(select(int)));
    const auto button = [&](int i) { return frame.item(QStringLiteral("ptt-watch-tab-%1").arg(i)); };
    // Looks inside the Talk button, and counts a missing dot the same as a hidden one.
    const auto dotShown = [&] {
        QQuickItem *dot = frame.child(button(2), QStringLiteral("ptt-watch-on-channel-dot"));
        return dot && dot->isVisible();
    };

    EXPECT_DOUBLE_EQ(bar->height(), 48);
    EXPECT_FALSE(dotShown());
    frame.set("onChannel", true);
    EXPECT_TRUE(dotShown());
    frame.set("hasUnreadChat", true);
    EXPECT_TRUE(badgeShown(button(0)));
    // meNews is still false, so unread chat must not light the badge on Me.
    EXPECT_FALSE(badgeShown(button(4)));

    // Map off: cannot be pressed; the others select.
    frame.capabilities({ { "map_tab", false } });
    // The watch bar holds back a press on a disabled tab as the rail does: select is not emitted,
    // and the reason is given in the button's description.
    zt::click(frame.host.window, button(3));
    EXPECT_EQ(selects.count(), 0);
    EXPECT_EQ(accessibleButtonIn(button(3))->text(QAccessible::Description), unavailable);
    zt::click(frame.host.window, button(1));
    ASSERT_EQ(selects.count(), 1);
    EXPECT_EQ(frame.selected(), 1);
    QAccessibleInterface *people = accessibleButtonIn(button(1));
    // The tab that the test frame labels People carries the accessible name "Users".
    EXPECT_EQ(people->text(QAccessible::Name), QStringLiteral("Users"));
    EXPECT_TRUE(people->state().selected);
}
