import QtQuick
import Zelmor

// The pulsing live mark: a 14 dot with a ring in the surface colour and a glow that breathes
// every 1100 ms each way.
Item {
    id: pulse
    property color colour: AppTheme.primary
    property real t: 0
    width: 14
    height: 14
    SequentialAnimation on t {
        loops: Animation.Infinite
        running: pulse.visible
        NumberAnimation { from: 0; to: 1; duration: 1100; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 1100; easing.type: Easing.InOutQuad }
    }
    Rectangle {
        objectName: "live-glow"
        anchors.centerIn: parent
        width: 14 + 2 * (1 + 2 * pulse.t) + (3 + 6 * pulse.t)
        height: width
        radius: width / 2
        color: pulse.colour
        opacity: (0.15 + 0.45 * pulse.t) / 2
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: pulse.colour
        border.color: AppTheme.surface
        border.width: 2
    }
}
