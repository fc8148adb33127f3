import QtQuick
import QtQuick.Controls
import Zelmor

// A note in the middle of an empty place: a large muted icon, a title, a message and, when
// given, an outlined button.
Item {
    id: note
    property string icon: "forum"
    property string title: ""
    property string message: ""
    // The button's label; none when empty.
    property string actionLabel: ""
    signal action()
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 8
        ChatGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: note.icon; size: 44; color: AppTheme.onSurfaceVariant; opacity: 0.7 }
        Text {
            objectName: "centered-note-title"
            width: parent.width
            visible: text !== ""
            text: note.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.onSurface
            font.bold: true
            font.pixelSize: 16
        }
        Text {
            objectName: "centered-note-message"
            width: parent.width
            visible: text !== ""
            text: note.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 14
        }
        Button {
            objectName: "centered-note-action"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: note.actionLabel !== ""
            flat: true
            text: note.actionLabel
            onClicked: note.action()
        }
    }
}
