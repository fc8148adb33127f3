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
    }

    // The pulse runs back and forth only while the pin is animated, and stops with it.
    SequentialAnimation {
        running: look.animated && !pin.reducedMotion && pin.visible
        loops: Animation.Infinite
        onRunningChanged: if (!running) look.t = 0
        NumberAnimation { target: look; property: "t"; from: 0; to: 1; duration: Math.max(look.pulseMs, 1) }
        NumberAnimation { target: look; property: "t"; from: 1; to: 0; duration: Math.max(look.pulseMs, 1) }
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
            border.color: Qt.rgba(look.accent.r, look.accent.g, look.accent.b, look.outerOpacity)
        }
        Rectangle {
            visible: look.animated
            anchors.centerIn: parent
            width: look.pulseDiameter; height: width; radius: width / 2
            color: Qt.rgba(look.accent.r, look.accent.g, look.accent.b, look.pulseFill)
            border.width: 2
            border.color: Qt.rgba(look.accent.r, look.accent.g, look.accent.b, look.pulseOutline)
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
