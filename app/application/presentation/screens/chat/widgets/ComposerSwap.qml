import QtQuick

// One of the controls at the end of the composer: it fades in while scaling from 0.82 to 1 and
// fades out when another takes its place.
Item {
    id: swap
    property bool shown: false
    property int duration: 160
    anchors.fill: parent
    opacity: shown ? 1 : 0
    scale: shown ? 1 : 0.82
    visible: opacity > 0
    enabled: shown
    Behavior on opacity { NumberAnimation { duration: swap.duration; easing.type: swap.shown ? Easing.OutCubic : Easing.InCubic } }
    Behavior on scale { NumberAnimation { duration: swap.duration; easing.type: Easing.OutCubic } }
}
