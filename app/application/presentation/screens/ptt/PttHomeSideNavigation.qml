import QtQuick
import QtQuick.Controls
import Zelmor

// The home frame's side navigation: a collapsed rail (icons) or an extended sidebar (icons
// and labels), headed by the connection mark. A disabled destination does nothing.
Rectangle {
    id: side
    objectName: extended ? "ptt-sidebar-navigation" : "ptt-rail-navigation"
    property int shownIndex: 2
    property bool onChannel: false
    // Capability key to allowed, e.g. { chat_tab: true, users_tab: true, map_tab: false }.
    property var capabilities: ({})
    property bool meNews: false
    property bool hasUnreadChat: false
    property bool leaveOutChatAndPeople: false
    property bool extended: false
    signal select(int tabIndex)

    readonly property var items: PttNav.items(hasUnreadChat, meNews, true, leaveOutChatAndPeople, L10n.revision)
    readonly property color background: AppTheme.dark ? "#0F1E15" : AppTheme.surface

    implicitWidth: extended ? 236 : 80
    color: background
    Accessible.role: Accessible.PageTabList
    Accessible.name: L10n.text("app.title", L10n.revision)

    // The line between the navigation and the page, on the page's side.
    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: AppTheme.border
    }

    component RailIcon: Item {
        id: railIcon
        required property var item
        property bool selected: false
        property bool itemEnabled: true
        width: 24
        height: 24
        PttNavIcon {
            anchors.fill: parent
            name: railIcon.item.icon
            filled: railIcon.selected
            size: 24
            color: !railIcon.itemEnabled ? AppTheme.alpha(AppTheme.onSurfaceVariant, 0.25)
                                         : (railIcon.selected ? AppTheme.primary : AppTheme.onSurfaceVariant)
        }
        PttNavBadge {
            visible: railIcon.item.badge
            size: 7
            ring: side.background
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: -2
        }
    }

    component SideStatusMark: Row {
        id: mark
        property bool connected: false
        property bool extended: false
        objectName: "ptt-side-status-mark"
        spacing: 10
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.text(connected ? "ptt.connected" : "ptt.disconnected", L10n.revision)
        Rectangle {
            width: 34
            height: 34
            radius: 17
            color: mark.connected ? AppTheme.alpha(AppTheme.primary, 0.16) : AppTheme.alpha(AppTheme.onSurface, 0.07)
            border.width: 1
            border.color: mark.connected ? AppTheme.alpha(AppTheme.primary, 0.5) : AppTheme.alpha(AppTheme.onSurface, 0.12)
            PttNavIcon {
                anchors.centerIn: parent
                name: mark.connected ? "radio" : "link-off"
                filled: mark.connected
                size: 18
                color: mark.connected ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
        }
        Text {
            objectName: "ptt-side-status-text"
            visible: mark.extended
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 160)
            text: L10n.text(mark.connected ? "ptt.connected" : "ptt.disconnected", L10n.revision)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: mark.connected ? AppTheme.primary : AppTheme.onSurfaceVariant
            font.family: AppTheme.titleSmall.family
            font.pixelSize: 14
            font.bold: true
        }
    }

    component Destination: Item {
        id: destination
        required property var item
        property bool selected: false
        property bool itemEnabled: true

        objectName: "ptt-side-destination-" + item.tabIndex
        enabled: itemEnabled
        activeFocusOnTab: true
        width: side.extended ? side.width - 24 : side.width
        height: side.extended ? 52 : 56
        Keys.onSpacePressed: side.select(item.tabIndex)
        Keys.onReturnPressed: side.select(item.tabIndex)
        Keys.onEnterPressed: side.select(item.tabIndex)
        Accessible.role: Accessible.Button
        Accessible.name: item.label
        Accessible.description: itemEnabled ? "" : L10n.text("ptt.featureUnavailable", L10n.revision)
        Accessible.selectable: true
        Accessible.selected: selected
        Accessible.focusable: true
        Accessible.onPressAction: side.select(item.tabIndex)

        Rectangle {
            objectName: "ptt-side-destination-indicator"
            anchors.verticalCenter: parent.verticalCenter
            x: side.extended ? 0 : (parent.width - width) / 2
            width: side.extended ? parent.width : 56
            height: side.extended ? 48 : 32
            radius: height / 2
            color: destination.selected ? AppTheme.alpha(AppTheme.primary, 0.16)
                                        : (hover.containsMouse ? AppTheme.alpha(AppTheme.onSurface, 0.06) : "transparent")
            border.width: destination.activeFocus ? 2 : 0
            border.color: AppTheme.primary
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        RailIcon {
            id: icon
            item: destination.item
            selected: destination.selected
            itemEnabled: destination.itemEnabled
            anchors.verticalCenter: parent.verticalCenter
            anchors.horizontalCenter: side.extended ? undefined : parent.horizontalCenter
            anchors.left: side.extended ? parent.left : undefined
            anchors.leftMargin: 16
        }
        Text {
            objectName: "ptt-side-destination-label"
            visible: side.extended
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: destination.item.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: !destination.itemEnabled ? AppTheme.alpha(AppTheme.onSurfaceVariant, 0.25)
                                            : (destination.selected ? AppTheme.primary : AppTheme.onSurface)
            font.family: AppTheme.labelLarge.family
            font.pixelSize: 14
            font.weight: destination.selected ? Font.Bold : Font.Medium
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: side.select(destination.item.tabIndex)
        }
        ToolTip.visible: !side.extended && hover.containsMouse
        ToolTip.text: item.label
        ToolTip.delay: 500
    }

    SideStatusMark {
        id: head
        connected: side.onChannel
        extended: side.extended
        anchors.left: parent.left
        anchors.leftMargin: side.extended ? 20 : (side.width - 34) / 2
        anchors.top: parent.top
        anchors.topMargin: 18
    }

    // The destinations sit near the top of the room below the head (group alignment -0.88).
    Item {
        id: room
        anchors.top: head.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        Column {
            id: destinations
            x: side.extended ? 12 : 0
            y: Math.max(0, (room.height - height) * (1 - 0.88) / 2)
            spacing: side.extended ? 4 : 8
            // By count, so that a badge or language change keeps the keyboard focus in place.
            Repeater {
                model: side.items.length
                Destination {
                    required property int index
                    item: side.items[index]
                    selected: item.tabIndex === side.shownIndex
                    itemEnabled: PttNav.itemEnabled(item.tabIndex, side.capabilities)
                }
            }
        }
    }
}
