import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import Zelmor

// The home frame's bottom dock for middle widths: Chat and People, a notched gap for the Talk
// orb, then Map and Me. The frame places the orb in the notch and decides what a press does.
Item {
    id: bar
    objectName: "ptt-animated-bottom-navigation-bar"
    property int selectedTab: 2
    // Capability key to allowed, e.g. { chat_tab: true, users_tab: true, map_tab: false }.
    property var capabilities: ({})
    property bool meNews: false
    property bool hasUnreadChat: false
    signal select(int tabIndex)

    // Watch displays get the small figures; the orb's size must match PttHomeCenterButton's.
    property bool watch: Responsive.isWatchDisplay(Window.window ? Window.window.width : width)
    readonly property real barHeight: watch ? 54 : 76
    readonly property real gapWidth: watch ? 66 : 90
    readonly property real notchMargin: watch ? 6 : 8
    readonly property real orbDiameter: watch ? 42 : 58
    // The orb's centre sits this far below the bar's top edge.
    readonly property real orbDrop: 6
    readonly property real notchRadius: orbDiameter / 2 + notchMargin
    readonly property real notchHalfChord: Math.sqrt(notchRadius * notchRadius - orbDrop * orbDrop)

    readonly property var items: PttNav.items(hasUnreadChat, meNews, false, false, L10n.revision)

    implicitHeight: barHeight
    height: barHeight
    Accessible.role: Accessible.PageTabList
    Accessible.name: L10n.text("app.title", L10n.revision)

    // The bar's outline: a rectangle with a round notch under the orb.
    component NotchShape: Shape {
        id: notch
        property color fill: "transparent"
        property ShapeGradient gradient: null
        width: bar.width
        height: bar.barHeight
        readonly property real cx: width / 2
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillColor: notch.fill
            fillGradient: notch.gradient
            startX: 0
            startY: 0
            PathLine { x: notch.cx - bar.notchHalfChord; y: 0 }
            PathArc {
                x: notch.cx + bar.notchHalfChord
                y: 0
                radiusX: bar.notchRadius
                radiusY: bar.notchRadius
                useLargeArc: true
                direction: PathArc.Counterclockwise
            }
            PathLine { x: notch.width; y: 0 }
            PathLine { x: notch.width; y: notch.height }
            PathLine { x: 0; y: notch.height }
            PathLine { x: 0; y: 0 }
        }
    }

    // A soft shadow cast upwards: the outline again, a little higher, faint.
    Repeater {
        model: 3
        NotchShape {
            required property int index
            y: -(index + 1)
            fill: Qt.rgba(0, 0, 0, AppTheme.dark ? 0.16 : 0.05)
        }
    }
    NotchShape {
        objectName: "ptt-bottom-bar-background"
        gradient: LinearGradient {
            x1: 0; y1: 0
            x2: 0; y2: bar.barHeight
            GradientStop { position: 0; color: AppTheme.dark ? "#1F3A28" : AppTheme.surfaceContainerHighest }
            GradientStop { position: 1; color: AppTheme.dark ? "#0E1D14" : AppTheme.surface }
        }
    }

    // One item of the dock; a press always reaches the frame, which refuses a disabled one.
    component BottomTabContent: Item {
        id: tab
        required property var item
        property bool active: false
        property bool itemEnabled: true
        signal pressed()

        objectName: "ptt-bottom-tab-" + item.tabIndex
        activeFocusOnTab: true
        opacity: itemEnabled ? 1 : 0.6
        Behavior on opacity { NumberAnimation { duration: 180 } }
        Keys.onSpacePressed: tab.pressed()
        Keys.onReturnPressed: tab.pressed()
        Keys.onEnterPressed: tab.pressed()

        readonly property color tint: active ? AppTheme.primary
                                             : (itemEnabled ? AppTheme.onSurfaceVariant : AppTheme.alpha(AppTheme.onSurfaceVariant, 0.6))

        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: 4
            Item {
                id: pillBox
                width: 52
                height: 34
                anchors.horizontalCenter: parent.horizontalCenter
                // The glow behind the active pill.
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width + 8
                    height: parent.height + 8
                    radius: 18
                    color: AppTheme.alpha(AppTheme.primary, tab.active ? 0.12 : 0)
                    Behavior on color { ColorAnimation { duration: 240 } }
                }
                Rectangle {
                    objectName: "ptt-bottom-tab-pill"
                    anchors.fill: parent
                    radius: 14
                    color: AppTheme.alpha(AppTheme.primary, tab.active ? 0.18 : 0)
                    border.width: tab.activeFocus ? 2 : 1
                    border.color: tab.activeFocus ? AppTheme.primary : AppTheme.alpha(AppTheme.primary, tab.active ? 0.55 : 0)
                    Behavior on color { ColorAnimation { duration: 240 } }
                }
                PttNavIcon {
                    objectName: "ptt-bottom-tab-icon"
                    anchors.centerIn: parent
                    name: tab.item.icon
                    filled: tab.active
                    size: 23
                    color: tab.tint
                    scale: tab.active ? 1 : 0.92
                    Behavior on scale { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }
                    Behavior on color { ColorAnimation { duration: 240 } }
                }
                PttNavBadge {
                    visible: tab.item.badge
                    size: 8
                    ring: AppTheme.dark ? "#1F3A28" : AppTheme.surfaceContainerHighest
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.rightMargin: 10
                    anchors.topMargin: 4
                }
            }
            Text {
                objectName: "ptt-bottom-tab-label"
                width: parent.width - 4
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: tab.item.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: tab.tint
                font.family: AppTheme.labelSmall.family
                // 11.5 px asked; pixel sizes are whole.
                font.pixelSize: 12
                font.weight: tab.active ? Font.Bold : Font.Medium
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: tab.pressed()
        }
        // The accessible node is disabled and says why; the press area stays live so that the
        // frame can say it too.
        Item {
            anchors.fill: parent
            enabled: tab.itemEnabled
            Accessible.role: Accessible.Button
            Accessible.name: tab.item.label
            Accessible.description: tab.itemEnabled ? "" : L10n.text("ptt.featureUnavailable", L10n.revision)
            Accessible.selectable: true
            Accessible.selected: tab.active
            Accessible.focusable: true
            Accessible.onPressAction: tab.pressed()
        }
    }

    component Half: Row {
        id: half
        property var entries: []
        // By count, so that a badge or language change updates the items in place and keeps the
        // keyboard focus where it was.
        Repeater {
            model: half.entries.length
            BottomTabContent {
                required property int index
                item: half.entries[index]
                width: half.width / Math.max(1, half.entries.length)
                height: bar.barHeight
                active: item.tabIndex === bar.selectedTab
                itemEnabled: PttNav.itemEnabled(item.tabIndex, bar.capabilities)
                onPressed: bar.select(item.tabIndex)
            }
        }
    }

    Half {
        anchors.left: parent.left
        anchors.top: parent.top
        width: (bar.width - bar.gapWidth) / 2
        entries: bar.items.slice(0, 2)
    }
    Half {
        anchors.right: parent.right
        anchors.top: parent.top
        width: (bar.width - bar.gapWidth) / 2
        entries: bar.items.slice(2)
    }
}
