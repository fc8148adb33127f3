import QtQuick

// The play triangle of the video views, drawn, so it is the same on every system font.
Canvas {
    id: mark
    property color colour: "white"
    implicitWidth: 34
    implicitHeight: 34
    onColourChanged: requestPaint()
    onAvailableChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const h = height * 0.62
        const w = h * 0.9
        const x = (width - w) / 2 + w * 0.12
        const y = (height - h) / 2
        ctx.fillStyle = mark.colour
        ctx.beginPath()
        ctx.moveTo(x, y)
        ctx.lineTo(x + w, y + h / 2)
        ctx.lineTo(x, y + h)
        ctx.closePath()
        ctx.fill()
    }
}
