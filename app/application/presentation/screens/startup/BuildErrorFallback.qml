import QtQuick
import QtQuick.Controls

// Stands in for a view that could not be built. Left to right unless a direction is in force.
Rectangle {
    objectName: "buildErrorFallback"
    color: "#1f1f24"

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        spacing: 12

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u26A0"
            font.pixelSize: 40
            color: "#ffb4ab"
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#ffffff"
            font.bold: true
            text: "This part of the app could not be shown."
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#d0d0d8"
            text: "Please go back or retry. The rest of the app is still available."
        }
    }
}
