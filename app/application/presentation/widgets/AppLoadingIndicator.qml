import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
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
            // A faint ring with a turning arc; the arc's shape rotates, nothing is repainted.
            Shape {
                id: spinner
                anchors.fill: parent
                readonly property real stroke: indicator.watch ? 2.6 : 3.2
                readonly property real r: width / 2 - stroke
                ShapePath {
                    strokeColor: AppTheme.alpha(indicator.brand, 0.16)
                    strokeWidth: spinner.stroke
                    fillColor: "transparent"
                    PathAngleArc {
                        centerX: spinner.width / 2; centerY: spinner.height / 2
                        radiusX: spinner.r; radiusY: spinner.r
                        startAngle: 0; sweepAngle: 360
                    }
                }
                ShapePath {
                    strokeColor: indicator.brand
                    strokeWidth: spinner.stroke
                    capStyle: ShapePath.RoundCap
                    fillColor: "transparent"
                    PathAngleArc {
                        centerX: spinner.width / 2; centerY: spinner.height / 2
                        radiusX: spinner.r; radiusY: spinner.r
                        startAngle: 0; sweepAngle: 108
                    }
                }
                RotationAnimation on rotation {
                    from: 0; to: 360; duration: 1100; loops: Animation.Infinite; running: indicator.visible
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
