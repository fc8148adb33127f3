import QtQuick
import QtQuick.Controls
import Zelmor

// The branded loading badge with a message below it, centred in its parent.
Item {
    id: indicator
    property string message
    // The theme's brightness; the start-up splash passes the platform's.
    property bool dark: AppTheme.dark
    // The message's objectName, for tests that read it.
    property string messageName: "loadingMessage"
    readonly property bool watch: Responsive.isWatchDisplay(Window.width > 0 ? Window.width : 400)
    readonly property color brand: indicator.dark ? "#7FD68E" : "#3D7C44"

    anchors.centerIn: parent
    implicitWidth: Math.max(badge.width, label.implicitWidth)
    implicitHeight: column.height
    width: implicitWidth
    height: implicitHeight

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: indicator.watch ? 12 : 20

        Item {
            id: badge
            objectName: "loading-badge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: indicator.watch ? 52 : 76
            height: width

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: AppTheme.alpha(indicator.brand, 0.13)
            }
            Canvas {
                id: spinner
                anchors.fill: parent
                property real stroke: indicator.watch ? 2.6 : 3.2
                property real angle: 0
                onAngleChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const r = width / 2 - stroke
                    ctx.lineWidth = stroke
                    ctx.lineCap = "round"
                    ctx.strokeStyle = AppTheme.alpha(indicator.brand, 0.16)
                    ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI); ctx.stroke()
                    ctx.strokeStyle = indicator.brand
                    ctx.beginPath(); ctx.arc(width / 2, height / 2, r, angle, angle + Math.PI * 0.6); ctx.stroke()
                }
                NumberAnimation on angle {
                    from: 0; to: 2 * Math.PI; duration: 1100; loops: Animation.Infinite; running: indicator.visible
                }
            }
            Text {
                anchors.centerIn: parent
                text: "PTT"
                font.weight: Font.Black
                font.letterSpacing: 1.4
                font.pixelSize: indicator.watch ? 11 : 15
                color: indicator.dark ? "#EAF2EC" : "#16281C"
            }
        }
        Text {
            id: label
            objectName: indicator.messageName
            anchors.horizontalCenter: parent.horizontalCenter
            text: indicator.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.weight: Font.DemiBold
            font.letterSpacing: 0.2
            font.pointSize: (indicator.watch ? 11.5 : 13.5) * 0.75
            color: indicator.dark ? "#90A598" : "#5D6F63"
        }
    }
}
