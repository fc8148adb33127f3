import QtQuick
import QtQuick.Controls

// A plain title and message, for the outcomes start-up ends in.
Pane {
    id: view
    property string title
    property string message

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 20
            textFormat: Text.PlainText
            text: view.title
        }
        Label {
            objectName: "startupMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            visible: text.length > 0
            text: view.message
        }
    }
}
