import QtQuick
import QtQuick.Controls
import Zelmor

// No private conversations yet: what they are and a button to start one.
Flickable {
    id: empty
    objectName: "empty-private"
    signal start()
    contentHeight: Math.max(height, column.implicitHeight + 48)
    clip: true
    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(24, (empty.height - implicitHeight) / 2)
        width: Math.min(empty.width - 48, 360)
        spacing: 12
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 88; height: 88; radius: 44
            color: AppTheme.alpha(AppTheme.primary, 0.12)
            ChatGlyph { anchors.centerIn: parent; name: "forum"; size: 40; color: AppTheme.primary }
        }
        Text {
            width: parent.width
            text: "No private chats yet"
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurface
            font.bold: true
            font.pixelSize: 17
        }
        Text {
            width: parent.width
            text: "Start a private chat with anyone on your branch. Your conversations will appear here."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 14
        }
        Button {
            objectName: "start-private-chat"
            anchors.horizontalCenter: parent.horizontalCenter
            highlighted: true
            text: "\u270E  Start private chat"
            onClicked: empty.start()
        }
    }
}
