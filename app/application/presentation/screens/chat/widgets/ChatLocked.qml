import QtQuick
import QtQuick.Controls
import Zelmor

// A conversation the account may not open: a large lock and why, centred.
Item {
    id: locked
    property string text
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14
        ChatGlyph { name: "lock"; size: 56; color: AppTheme.onSurfaceVariant; anchors.horizontalCenter: parent.horizontalCenter }
        Label {
            objectName: "chat-locked-text"
            width: parent.width
            text: locked.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurfaceVariant
        }
    }
}
