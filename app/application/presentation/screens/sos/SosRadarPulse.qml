import QtQuick
import Zelmor

// A pulsing radar: rings that grow from the centre and fade, evenly spaced in phase, and a hand
// that turns once per 2.6 s cycle. The content is drawn in the centre, above the rings.
Item {
    id: pulse
    property real size: 96
    property color color: "#E53935"
    property int rings: 3
    default property alias content: centre.data
    property real progress: 0

    width: size
    height: size

    NumberAnimation on progress {
        from: 0; to: 1
        duration: 2600
        loops: Animation.Infinite
        running: pulse.visible
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        renderStrategy: Canvas.Cooperative
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height)
            const cx = width / 2, cy = height / 2, r = s / 2
            const c = pulse.color
            for (let i = 0; i < pulse.rings; ++i) {
                const t = (i / pulse.rings + pulse.progress) % 1
                const a = Math.max(0, Math.min(1, (1 - t) * 0.5))
                ctx.beginPath()
                ctx.arc(cx, cy, r * t, 0, 2 * Math.PI)
                ctx.fillStyle = Qt.rgba(c.r, c.g, c.b, Math.max(0, Math.min(1, a * 0.12)))
                ctx.fill()
                ctx.lineWidth = 2
                ctx.strokeStyle = Qt.rgba(c.r, c.g, c.b, a)
                ctx.stroke()
            }
            const angle = 2 * Math.PI * pulse.progress
            ctx.beginPath()
            ctx.moveTo(cx, cy)
            ctx.lineTo(cx + r * Math.cos(angle), cy + r * Math.sin(angle))
            ctx.lineWidth = 2
            ctx.strokeStyle = Qt.rgba(c.r, c.g, c.b, 0.3)
            ctx.stroke()
        }
    }
    onProgressChanged: canvas.requestPaint()
    onColorChanged: canvas.requestPaint()

    Item {
        id: centre
        anchors.fill: parent
    }
}
