import QtQuick
import Zelmor

// The reactions rising over the talk area; lets every pointer through.
Item {
    id: overlay
    property FloatingReactionsController controller
    objectName: "ptt-floating-reactions"
    enabled: false

    function easeInOutCubic(x) { return x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2 }
    function easeOutBack(x) { var c1 = 1.70158, c3 = c1 + 1; return 1 + c3 * Math.pow(x - 1, 3) + c1 * Math.pow(x - 1, 2) }

    Repeater {
        model: overlay.controller
        delegate: Item {
            id: flight
            required property string key
            required property string emoji
            required property string from
            required property real startFraction
            required property real drift
            required property real tilt
            required property string spokenLabel
            objectName: key
            property real v: 0
            readonly property real rise: overlay.easeInOutCubic(v)
            width: 88
            height: bubble.height
            x: overlay.width * startFraction + Math.sin(Math.PI * v * 1.8) * drift * overlay.width * 0.5 - 44
            y: overlay.height - overlay.height * (rise * 0.72 + 0.06) - height
            opacity: Math.max(0, Math.min(1, v < 0.1 ? v / 0.1 : v <= 0.76 ? 1 : 1 - (v - 0.76) / 0.24))
            scale: Math.max(0.4, Math.min(1.7, v < 0.16 ? overlay.easeOutBack(v / 0.16) * 0.45 + 0.65 : 1.1 - (v - 0.16) * 0.18))
            rotation: tilt * (1 - v) * 180 / Math.PI
            Accessible.ignored: true
            NumberAnimation on v {
                from: 0; to: 1; duration: 3400
                onFinished: if (overlay.controller) overlay.controller.remove(flight.key)
            }
            Column {
                id: bubble
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: flight.emoji; font.pixelSize: 38 }
                Rectangle {
                    visible: flight.from !== ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(88, tag.implicitWidth + 14)
                    height: tag.implicitHeight + 4
                    radius: 10
                    color: Qt.rgba(0, 0, 0, 0.55)
                    border.width: 1
                    border.color: AppTheme.alpha(AppTheme.primary, 0.45)
                    Text {
                        id: tag
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, 74)
                        text: flight.from
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 11
                        font.bold: true
                        color: "white"
                    }
                }
            }
        }
    }
    // One tiny node per flight carries what screen readers say.
    Repeater {
        model: overlay.controller
        delegate: Item {
            required property string key
            required property string spokenLabel
            objectName: "said-" + key
            width: 1; height: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: spokenLabel
        }
    }
}
