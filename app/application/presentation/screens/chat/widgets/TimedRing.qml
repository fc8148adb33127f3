import QtQuick
import Zelmor

// A timed picture's countdown: the part of its time still left as a ring, green, then orange,
// then red, moving to each new second over 900 ms, and the time left in its middle.
Item {
    id: ring
    property int secondsLeft: 0
    property int totalSeconds: 0
    property real size: 58
    property real strokeWidth: 4
    readonly property real fraction: TimedPictures.fraction(secondsLeft, totalSeconds)
    implicitWidth: size
    implicitHeight: size
    VideoRing {
        anchors.fill: parent
        stroke: ring.strokeWidth
        moveMs: 900
        value: ring.fraction
        colour: TimedPictures.colour(ring.fraction)
        track: Qt.rgba(1, 1, 1, 0.24)
    }
    Text {
        objectName: "timed-ring-label"
        anchors.centerIn: parent
        text: TimedPictures.label(ring.secondsLeft)
        color: "white"
        font.bold: true
        font.pixelSize: Math.max(1, 0.3 * ring.size)
    }
}
