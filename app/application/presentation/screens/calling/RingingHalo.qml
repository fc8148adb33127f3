import QtQuick
import Zelmor

// Two rings that swell and fade around the child while the call rings.
Item {
    id: halo
    property bool ringing: false
    property color colour: "white"
    default property alias content: holder.data
    property real beat: 0


    NumberAnimation on beat {
        running: halo.ringing && halo.visible
        from: 0
        to: 1
        duration: 1800
        loops: Animation.Infinite
        easing.type: Easing.OutCubic
    }

    Repeater {
        model: halo.ringing ? [0.0, 0.5] : []
        Rectangle {
            required property real modelData
            readonly property real p: (halo.beat + modelData) % 1
            readonly property real r: Math.min(halo.width, halo.height) / 2 * (1 + 0.55 * p)
            anchors.centerIn: parent
            width: r * 2
            height: width
            radius: r
            color: "transparent"
            border.width: 2
            border.color: AppTheme.alpha(halo.colour, (1 - p) * 0.35)
        }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
