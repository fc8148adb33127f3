import QtQuick
import Zelmor

// The composer's microphone: press and hold to record, slide more than 90 away to cancel, release
// to send. Idle it is a microphone; recording it is a pill with the time or "Release to cancel".
Item {
    id: control
    objectName: "say-it"
    // A press starts nothing while false.
    property bool speakEnabled: true
    // Receives each recording to send (the thread's sendSpoken).
    signal spoken(string file, real durationMs, string levels)
    readonly property HoldToSpeak speak: HoldToSpeak {
        objectName: "holdToSpeak"
        enabled: control.speakEnabled
        onSpoken: (file, durationMs, levels) => control.spoken(file, durationMs, levels)
    }
    readonly property color accent: speak.cancelling ? AppTheme.error : AppTheme.primary

    implicitWidth: speak.recording ? pill.width : 36
    implicitHeight: 36

    Text {
        objectName: "say-it-idle"
        visible: !speak.recording
        anchors.centerIn: parent
        text: "\uD83C\uDF99"
        color: AppTheme.onSurfaceVariant
        opacity: speak.enabled ? 1 : 0.4
        font.pixelSize: 22
    }
    Rectangle {
        id: pill
        objectName: "say-it-pill"
        visible: speak.recording
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        width: pillRow.implicitWidth + 20
        height: pillRow.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(control.accent.r, control.accent.g, control.accent.b, 0.16)
        border.width: 1
        border.color: Qt.rgba(control.accent.r, control.accent.g, control.accent.b, 0.5)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            Text { text: speak.cancelling ? "\uD83D\uDDD1" : "\uD83C\uDF99"; color: control.accent; font.pixelSize: 16 }
            Text {
                objectName: "say-it-text"
                text: speak.pillText
                color: control.accent
                font.pixelSize: 13
                font.weight: Font.ExtraBold
            }
        }
    }
    // A long press records; the finger's offset from where it began decides cancelling.
    MouseArea {
        anchors.fill: parent
        property point from
        pressAndHoldInterval: 250
        onPressAndHold: (mouse) => { from = Qt.point(mouse.x, mouse.y); speak.press() }
        onPositionChanged: (mouse) => speak.moveTo(mouse.x - from.x, mouse.y - from.y)
        onReleased: speak.release()
        onCanceled: speak.cancelPress()
    }
}
