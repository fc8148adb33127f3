import QtQuick

// The own position: a violet dot with a person, and a small label above it.
Item {
    id: pin
    property color colour: "#7E57C2"
    property string label: "you"
    property string icon: "\u{1F464}\uFE0E"
    width: 150
    height: 80

    Rectangle {
        visible: pin.label.trim() !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 2
        width: Math.min(labelText.implicitWidth + 16, 150)
        height: labelText.implicitHeight + 6
        radius: height / 2
        color: pin.colour
        border.color: "white"
        border.width: 2
        Text {
            id: labelText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, 134)
            text: pin.label
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Rectangle {
        objectName: "ownPositionDot"
        anchors.centerIn: parent
        width: 28; height: 28; radius: 14
        color: pin.colour
        border.color: "white"
        border.width: 3
        Text {
            anchors.centerIn: parent
            text: pin.icon
            color: "white"
            font.pixelSize: 13
        }
    }
}
