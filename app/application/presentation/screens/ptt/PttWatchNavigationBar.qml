import QtQuick
import QtQuick.Controls
import Zelmor

// The home frame's bar on very narrow windows: the five tabs as small icon buttons.
Rectangle {
    id: bar
    objectName: "ptt-watch-navigation-bar"
    property int selectedTab: 2
    property bool onChannel: false
    // Capability key to allowed, e.g. { chat_tab: true, users_tab: true, map_tab: false }.
    property var capabilities: ({})
    property bool meNews: false
    property bool hasUnreadChat: false
    signal select(int tabIndex)
    // The system's bottom inset the buttons stay clear of (none on a desktop window).
    property real bottomInset: 0

    readonly property var items: PttNav.items(hasUnreadChat, meNews, true, false, L10n.revision)

    implicitHeight: 48 + bottomInset
    color: AppTheme.dark ? "#0F1E15" : AppTheme.surface
    Accessible.role: Accessible.PageTabList
    Accessible.name: L10n.text("app.title", L10n.revision)

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: AppTheme.border
    }

    component WatchNavButton: Item {
        id: button
        required property var item
        property bool selected: false
        property bool onChannel: false
        property bool itemEnabled: true
        signal pressed()

        objectName: "ptt-watch-tab-" + item.tabIndex
        enabled: itemEnabled
        activeFocusOnTab: true
        Keys.onSpacePressed: button.pressed()
        Keys.onReturnPressed: button.pressed()
        Keys.onEnterPressed: button.pressed()
        Accessible.role: Accessible.Button
        Accessible.name: item.label
        Accessible.description: itemEnabled ? "" : L10n.text("ptt.featureUnavailable", L10n.revision)
        Accessible.selectable: true
        Accessible.selected: selected
        Accessible.focusable: true
        Accessible.onPressAction: button.pressed()

        Rectangle {
            anchors.centerIn: parent
            width: 36
            height: 36
            radius: 18
            color: hover.pressed ? AppTheme.alpha(AppTheme.primary, 0.16) : "transparent"
            border.width: button.activeFocus ? 2 : 0
            border.color: AppTheme.primary
        }
        Item {
            anchors.centerIn: parent
            width: 21
            height: 21
            PttNavIcon {
                anchors.fill: parent
                name: button.item.icon
                filled: button.selected
                size: 21
                color: button.selected ? AppTheme.primary
                                       : AppTheme.alpha(AppTheme.onSurfaceVariant, button.itemEnabled ? 0.7 : 0.3)
            }
            PttNavBadge {
                visible: button.item.badge
                size: 7
                ring: bar.color
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -2
            }
            Rectangle {
                objectName: "ptt-watch-on-channel-dot"
                visible: button.item.tabIndex === 2 && button.onChannel
                width: 7
                height: 7
                radius: 3.5
                color: "#2E9E4F"
                border.width: 1
                border.color: bar.color
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -2
                anchors.bottomMargin: -1
            }
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.pressed()
        }
        ToolTip.visible: hover.containsMouse
        ToolTip.text: item.label
        ToolTip.delay: 500
    }

    Row {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 48
        // By count, so that a badge or language change keeps the keyboard focus in place.
        Repeater {
            model: bar.items.length
            WatchNavButton {
                required property int index
                item: bar.items[index]
                width: bar.width / Math.max(1, bar.items.length)
                height: 48
                selected: item.tabIndex === bar.selectedTab
                onChannel: bar.onChannel
                itemEnabled: PttNav.itemEnabled(item.tabIndex, bar.capabilities)
                onPressed: bar.select(item.tabIndex)
            }
        }
    }
}
