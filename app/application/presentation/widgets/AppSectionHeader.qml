import QtQuick
import QtQuick.Controls
import Zelmor

// The page header panel: an optional back button, a centred one-line title, trailing actions.
Item {
    id: header
    property string title
    // Set to show the back button.
    property var onBack: null
    default property alias actions: trailingRow.data
    property real textScale: 1.0
    readonly property bool watch: Responsive.isWatchDisplay(Window.width > 0 ? Window.width : 400)
    readonly property bool compact: watch || textScale > 1.15
    readonly property real slot: compact ? 36 : 44

    implicitHeight: panel.height + (watch ? 6 : 10)
    implicitWidth: 320

    Rectangle {
        id: panel
        objectName: "sectionHeaderPanel"
        y: header.watch ? 6 : 10
        width: parent.width
        height: Math.max(header.compact ? 34 : 40, titleText.implicitHeight + 12)
        radius: header.watch ? 12 : 14
        color: AppTheme.panel
        border.color: AppTheme.border
        border.width: 1

        Item {
            id: leadingSlot
            width: header.slot
            height: parent.height
            anchors.left: parent.left
            ToolButton {
                objectName: "sectionHeaderBack"
                visible: header.onBack !== null
                anchors.centerIn: parent
                text: LayoutMirroring.enabled ? "\u2192" : "\u2190"
                font.pixelSize: header.watch ? 20 : 22
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: if (header.onBack) header.onBack()
            }
        }
        Text {
            id: titleText
            objectName: "sectionHeaderTitle"
            anchors.centerIn: parent
            width: parent.width - 2 * Math.max(header.slot, trailingRow.implicitWidth)
            horizontalAlignment: Text.AlignHCenter
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.weight: Font.Bold
            font.pixelSize: header.watch ? 13 : 14
            color: AppTheme.onSurface
        }
        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(header.slot, implicitWidth)
            layoutDirection: Qt.RightToLeft
        }
    }
}
