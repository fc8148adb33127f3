import QtQuick
import QtQuick.Controls
import Zelmor

// The quick reactions of the message menu: 8 in a row that scrolls sideways, or all 48 wrapped
// when expanded, then the toggle. An emoji that is already the user's own takes it back.
Rectangle {
    id: bar
    objectName: "message-marks-bar"
    property var myMarks: []
    property bool expanded: false
    signal expandAsked()
    signal collapseAsked()
    // The emoji to react with, or the empty text to take the user's own mark back.
    signal picked(string emoji)

    readonly property var all: MessageMenuRules.quickReactions()
    readonly property real cell: 34
    readonly property real toggleSide: 34

    implicitHeight: expanded ? Math.min(234, grid.implicitHeight) + toggle.height + 12 : cell + 8
    height: implicitHeight
    clip: true
    radius: expanded ? 20 : height / 2
    color: AppTheme.dialogSurface
    border.color: AppTheme.border
    Behavior on implicitHeight { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    layer.enabled: false

    // One emoji in its small circle; inline, so it knows only what it is given.
    component Mark: AbstractButton {
        id: mark
        property string emoji
        property bool own: false
        property real side: 34
        objectName: "quick-mark"
        width: side
        height: side
        Accessible.name: (own ? "Remove " : "React ") + emoji
        background: Rectangle {
            radius: width / 2
            color: mark.own ? AppTheme.alpha(AppTheme.primary, 0.24)
                            : (mark.hovered ? AppTheme.alpha(AppTheme.onSurface, 0.06) : "transparent")
        }
        contentItem: Text {
            text: mark.emoji
            textFormat: Text.PlainText
            font.pointSize: 19 * 0.75
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // Collapsed: one row; a downward fling faster than 120 per second opens the rest.
    Flickable {
        id: row
        visible: !bar.expanded
        x: 4
        y: 4
        width: bar.width - 8 - bar.toggleSide - 2
        height: bar.cell
        contentWidth: firstEight.width
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Row {
            id: firstEight
            Repeater {
                model: bar.all.slice(0, 8)
                Mark {
                    required property string modelData
                    emoji: modelData
                    own: bar.myMarks.indexOf(modelData) >= 0
                    side: bar.cell
                    onClicked: bar.picked(own ? "" : emoji)
                }
            }
        }
        DragHandler {
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && centroid.velocity.y > 120) bar.expandAsked()
        }
    }
    // Expanded: all of them wrapped, 2 apart, at most 234 high.
    Flickable {
        id: grid
        objectName: "quick-marks-all"
        visible: bar.expanded
        x: 6
        y: 6
        width: bar.width - 12
        implicitHeight: wrapped.height
        height: Math.min(234, implicitHeight)
        contentHeight: wrapped.height
        clip: true
        Flow {
            id: wrapped
            width: grid.width
            spacing: 2
            Repeater {
                model: bar.expanded ? bar.all : []
                Mark {
                    required property string modelData
                    emoji: modelData
                    own: bar.myMarks.indexOf(modelData) >= 0
                    side: bar.cell
                    onClicked: bar.picked(own ? "" : emoji)
                }
            }
        }
    }
    AbstractButton {
        id: toggle
        objectName: "quick-marks-toggle"
        width: bar.toggleSide
        height: bar.toggleSide
        x: bar.expanded ? (bar.width - width) / 2 : bar.width - width - 4
        y: bar.expanded ? grid.y + grid.height + 2 : 4
        Accessible.name: bar.expanded ? "Fewer marks" : "More marks"
        background: Rectangle { radius: width / 2; color: AppTheme.alpha(AppTheme.onSurface, 0.08) }
        contentItem: Text {
            text: "\u25BE"
            rotation: bar.expanded ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: bar.expanded ? bar.collapseAsked() : bar.expandAsked()
    }
}
