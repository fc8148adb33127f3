import QtQuick
import Zelmor

// Stands for a picture that may not be captured while the screen is being recorded.
Item {
    objectName: "not-while-recording"
    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight + 64
    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(320, parent.width - 64)
        spacing: 12
        ChatGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "broadcast"; size: 44; color: "#BDBDBD" }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "This picture is hidden while your screen is being recorded."
            color: "#BDBDBD"
            font.pixelSize: 14
        }
    }
}
