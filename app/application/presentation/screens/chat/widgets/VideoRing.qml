import QtQuick

// A thin progress ring for the video views: it moves to `value` with an ease-out curve and spins
// while the value is unknown (below 0).
Item {
    id: ring
    property real value: -1
    property real stroke: 2
    property color colour: "white"
    property color track: Qt.rgba(1, 1, 1, 0.24)
    property int moveMs: 240
    readonly property bool spinning: value < 0
    property real shown: spinning ? 0.25 : Math.max(0, Math.min(1, value))
    Behavior on shown { NumberAnimation { duration: ring.moveMs; easing.type: Easing.OutCubic } }
    onShownChanged: arc.requestPaint()
    onColourChanged: arc.requestPaint()
    implicitWidth: 24
    implicitHeight: 24

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - ring.stroke / 2
            ctx.lineWidth = ring.stroke
            ctx.lineCap = "round"
            ctx.strokeStyle = ring.track
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 2)
            ctx.stroke()
            if (ring.shown <= 0)
                return
            ctx.strokeStyle = ring.colour
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * ring.shown)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            running: ring.spinning && ring.visible
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
}
