import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Zelmor

// The page over everything while the voice note of a call for help records. The controller does
// the work; leaving the page in any way sends what was said.
Item {
    id: screen
    objectName: "sosRecordingPage"

    property RoutePage page
    property WhileTheyAreHeard controller: WhileTheyAreHeard { objectName: "whileTheyAreHeard" }
    readonly property AMinuteOfTheirVoice voice: controller.voice
    readonly property int secondsLeft: voice ? voice.secondsLeft : 60
    readonly property real loudness: voice ? voice.loudness : 0

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: if (page) controller.inputs = page.extra
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; controller.sendNow() }
    Keys.onBackPressed: (event) => { event.accepted = true; controller.sendNow() }

    Rectangle { anchors.fill: parent; color: AppTheme.pageBackground }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        RowLayout {
            objectName: "sos-recording-sent"
            Layout.fillWidth: true
            spacing: 10
            Text { text: "\u2713"; color: AppTheme.primary; font.pixelSize: 26; font.bold: true }
            Text {
                Layout.fillWidth: true
                text: "Help is on its way"
                color: AppTheme.onSurface
                font.pixelSize: 24
                font.weight: Font.ExtraBold
                wrapMode: Text.Wrap
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Everybody in this conversation has it, with where you are."
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }

        Item { Layout.fillHeight: true; Layout.fillWidth: true }

        // The minute as a ring in the error colour; its stroke swells with the voice.
        Item {
            id: ring
            objectName: "sos-recording-ring"
            Layout.alignment: Qt.AlignHCenter
            width: 168
            height: 168
            readonly property real progress: voice ? Math.floor(voice.elapsedMs / 1000) / 60 : 0
            readonly property real stroke: 5 + 5 * screen.loudness
            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeColor: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.15)
                    strokeWidth: ring.stroke
                    fillColor: "transparent"
                    PathAngleArc { centerX: 84; centerY: 84; radiusX: 84 - ring.stroke / 2; radiusY: 84 - ring.stroke / 2; startAngle: 0; sweepAngle: 360 }
                }
                ShapePath {
                    strokeColor: AppTheme.error
                    strokeWidth: ring.stroke
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc { centerX: 84; centerY: 84; radiusX: 84 - ring.stroke / 2; radiusY: 84 - ring.stroke / 2; startAngle: -90; sweepAngle: 360 * ring.progress }
                }
            }
            Column {
                anchors.centerIn: parent
                spacing: 2
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\uD83C\uDF99"; color: AppTheme.error; font.pixelSize: 22 }
                Text {
                    objectName: "sos-recording-seconds"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: String(screen.secondsLeft)
                    color: AppTheme.onSurface
                    font.pixelSize: 44
                    font.weight: Font.ExtraBold
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.secondsLeft === 1 ? "second left" : "seconds left"
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: 13
                }
            }
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Say what is wrong"
            color: AppTheme.onSurface
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "It goes on the call for help when you send it, or by itself when the time runs out."
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }

        Item { Layout.fillHeight: true; Layout.fillWidth: true }

        Rectangle {
            objectName: "sos-recording-send"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            radius: 14
            color: AppTheme.error
            opacity: controller.closing ? 0.6 : 1
            Accessible.role: Accessible.Button
            Accessible.name: "Send it now"
            Row {
                anchors.centerIn: parent
                spacing: 10
                Text { text: "\u27A4"; color: "white"; font.pixelSize: 18 }
                Text { text: "Send it now"; color: "white"; font.pixelSize: 16; font.weight: Font.Bold }
            }
            TapHandler { enabled: !controller.closing; onTapped: controller.sendNow() }
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Nothing is lost if you leave. What you have said so far is sent either way."
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
