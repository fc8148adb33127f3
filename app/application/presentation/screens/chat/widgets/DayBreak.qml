import QtQuick
import Zelmor

// The date line between days of a conversation: the day's name on a pill.
Item {
    id: dayBreak
    // The words of the day (nameOfTheDay).
    property string words: ""
    implicitHeight: pill.height + 20
    width: parent ? parent.width : 200
    height: implicitHeight
    Rectangle {
        id: pill
        objectName: "chat-day-break"
        anchors.centerIn: parent
        width: label.implicitWidth + 20
        height: label.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(AppTheme.surfaceContainerHighest.r, AppTheme.surfaceContainerHighest.g, AppTheme.surfaceContainerHighest.b, 0.75)
        Text {
            id: label
            anchors.centerIn: parent
            text: dayBreak.words
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: AppTheme.onSurface
        }
    }
}
