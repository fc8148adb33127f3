import QtQuick
import QtQuick.Controls
import Zelmor

// The send pause: a ring that runs down with the seconds left and their number in its middle.
// Each second's value is reached over 950 ms, so the ring moves smoothly between the ticks.
Item {
    id: ring
    property int secondsLeft: 0
    property int secondsTotal: 0
    implicitWidth: 30
    implicitHeight: 30
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: "Slow down \u2014 you can send again in " + secondsLeft + "s"
    VideoRing {
        anchors.fill: parent
        stroke: 3
        moveMs: 950
        colour: AppTheme.primary
        track: AppTheme.alpha(AppTheme.primary, 0.16)
        value: ring.secondsTotal > 0 ? Math.max(0, Math.min(1, ring.secondsLeft / ring.secondsTotal)) : 0
    }
    Text {
        objectName: "cooldown-seconds"
        anchors.centerIn: parent
        text: ring.secondsLeft
        color: AppTheme.primary
        font.pixelSize: 12
        font.weight: Font.ExtraBold
    }
}
