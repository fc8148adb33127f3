import QtQuick
import Zelmor

// A conversation the user may not open: a large lock and why.
Item {
    id: locked
    objectName: "chat-locked"
    property string text: ""
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12
        ChatGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "lock"; size: 52; color: AppTheme.onSurfaceVariant }
        Text {
            width: parent.width
            text: locked.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 14
        }
    }
}
