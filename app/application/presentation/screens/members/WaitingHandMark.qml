import QtQuick
import Zelmor

// An amber raised hand that rocks without end: 1.5 s forward and back, ±0.25 rad.
MemberMark {
    objectName: "member-hand-up"
    icon: "\u270B"
    text: "Waiting to be heard"
    tone: "#FFB020"
    property real t: 0
    glyph.rotation: (t - 0.5) * 0.5 * 180 / Math.PI
    SequentialAnimation on t {
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1500; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 1500; easing.type: Easing.InOutQuad }
    }
}
