import QtQuick
import Zelmor

// Stands in a bubble for a picture this client may not show: a locked phone and why.
Item {
    id: panel
    objectName: "photo-needs-app"
    // The message's `is_timed`.
    property bool timed: false
    property color ink: AppTheme.onSurface
    implicitWidth: 200
    implicitHeight: column.implicitHeight + 32
    Column {
        id: column
        anchors.centerIn: parent
        width: 200 - 32
        spacing: 6
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            ChatGlyph { anchors.centerIn: parent; name: "phone"; size: 34; color: panel.ink }
            ChatGlyph { anchors.right: parent.right; anchors.bottom: parent.bottom; name: "lock"; size: 16; color: panel.ink }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Open in the app"
            color: panel.ink
            font.bold: true
            font.pixelSize: 14
        }
        Text {
            objectName: "photo-needs-app-words"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: TimedPictures.needsAppWords(panel.timed)
            color: panel.ink
            opacity: 0.8
            font.pixelSize: 12
        }
    }
}
