import QtQuick
import QtQuick.Controls
import Zelmor

// Where the thread's search stands: "1 of 3 found" with older and newer, or "Nothing found here".
Rectangle {
    id: bar
    objectName: "search-results-bar"
    property int total: 0
    property int position: 0
    // A button whose action is absent is disabled.
    property var onOlder: null
    property var onNewer: null
    implicitHeight: 40
    radius: 12
    color: AppTheme.surfaceContainerHighest
    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        ChatGlyph { name: bar.total === 0 ? "search-off" : "search"; size: 16; color: bar.total === 0 ? AppTheme.onSurfaceVariant : AppTheme.primary }
        Text {
            objectName: "search-results-words"
            text: bar.total === 0 ? "Nothing found here" : bar.position + " of " + bar.total + " found"
            color: AppTheme.onSurface
            font.pixelSize: 13
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        ToolButton {
            objectName: "search-older"
            text: "\u2191"
            enabled: !!bar.onOlder
            ToolTip.text: "Older"
            ToolTip.visible: hovered
            onClicked: bar.onOlder()
        }
        ToolButton {
            objectName: "search-newer"
            text: "\u2193"
            enabled: !!bar.onNewer
            ToolTip.text: "Newer"
            ToolTip.visible: hovered
            onClicked: bar.onNewer()
        }
    }
}
