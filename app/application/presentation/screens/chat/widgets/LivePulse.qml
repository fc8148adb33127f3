import QtQuick
import Zelmor

// The live mark: a dot in `colour` edged with the surface colour, its glow breathing 1100 ms each
// way for as long as it is shown.
Item {
    id: pulse
    property color colour: AppTheme.primary
    property real t: 0
    implicitWidth: 14
    implicitHeight: 14
    SequentialAnimation on t {
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1100; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 1100; easing.type: Easing.InOutQuad }
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width + 2 * (1 + 2 * pulse.t) + (3 + 6 * pulse.t)
        height: width
        radius: width / 2
        color: pulse.colour
        opacity: 0.15 + 0.45 * pulse.t
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: pulse.colour
        border.width: 2
        border.color: AppTheme.surface
    }
}
