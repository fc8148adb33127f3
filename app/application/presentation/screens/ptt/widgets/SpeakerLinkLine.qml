import QtQuick
import Zelmor

// One line of warning under the floor panel while somebody speaks over a poor link.
Item {
    id: line
    property string text
    height: 18
    Row {
        visible: line.text !== ""
        anchors.centerIn: parent
        spacing: 4
        Text { text: "\u26A0"; font.pixelSize: 11; color: AppTheme.error; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "speaker-link-line"
            width: Math.min(implicitWidth, line.width - 20)
            text: line.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: AppTheme.bodySmall
            color: AppTheme.error
        }
    }
}
