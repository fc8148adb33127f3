import QtQuick
import Zelmor

// One person's pin: a status dot with its ring and pulse, the name on a dark label below.
Item {
    id: pin
    property var point: ({})
    property bool reducedMotion: false
    signal tapped()

    width: 160
    height: 72

    MapPinLookModel {
        id: look
        point: pin.point
        reducedMotion: pin.reducedMotion
        // The pulse moves only while someone can see it: not on a hidden tab or a hidden or
        // minimised window.
        running: pin.visible && pin.Window.visibility !== Window.Hidden && pin.Window.visibility !== Window.Minimized
    }

    Item {
        id: dotArea
        width: 48; height: 48
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top

        Rectangle {
            visible: look.outerDiameter > 0
            anchors.centerIn: parent
            width: look.outerDiameter; height: width; radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: look.outerColor
        }
        Rectangle {
            visible: look.animated
            anchors.centerIn: parent
            width: look.pulseDiameter; height: width; radius: width / 2
            color: look.pulseFillColor
            border.width: 2
            border.color: look.pulseOutlineColor
        }
        Rectangle {
            objectName: "mapPinDot"
            anchors.centerIn: parent
            width: 24; height: 24; radius: 12
            color: look.dot
            border.color: look.ring
            border.width: look.ringWidth
            Text {
                anchors.centerIn: parent
                text: look.icon === "sos" ? "!" : look.icon === "call" ? "\u260E" : "\u25CF"
                color: "white"
                font.pixelSize: look.icon === "person" ? 9 : 12
                font.bold: true
            }
        }
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: dotArea.bottom
        anchors.topMargin: 0
        width: Math.min(nameText.implicitWidth + 12, pin.width)
        height: nameText.implicitHeight + 4
        radius: 6
        color: "#B3000000"
        Text {
            id: nameText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, pin.width - 12)
            text: pin.point.name || ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: pin.tapped()
    }
}
