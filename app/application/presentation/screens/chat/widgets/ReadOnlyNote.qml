import QtQuick
import Zelmor

// In the composer's place when the user may not write: a small lock and why, centred.
Item {
    id: note
    objectName: "read-only-note"
    property string text: ""
    implicitHeight: line.implicitHeight + 20
    Row {
        id: line
        anchors.centerIn: parent
        width: Math.min(implicitWidth, note.width - 24)
        spacing: 6
        ChatGlyph { name: "lock"; size: 14; color: AppTheme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
        Text {
            width: Math.min(implicitWidth, note.width - 44)
            text: note.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
        }
    }
}
