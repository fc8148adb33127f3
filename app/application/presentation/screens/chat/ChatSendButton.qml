import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Zelmor

// The chat screen's send button: highlighted when the guard allows the send, the seconds left
// (rounded up) with a shrinking ring while the pause after a send runs, dimmed otherwise.
Item {
    id: button
    property bool allowed: false
    // ms; 0 when no pause runs.
    property int cooldownLeft: 0
    property int cooldownOf: 3000
    signal send()

    readonly property bool cooling: state.cooling
    readonly property bool enabledToSend: allowed && !cooling
    // For tests and the pictures: what the button shows.
    readonly property alias ring: state.ring
    readonly property alias secondsLeft: state.secondsLeft

    implicitWidth: 48
    implicitHeight: 48

    ComposerSendButtonState {
        id: state
        cooldownLeft: button.cooldownLeft
        cooldownOf: button.cooldownOf
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.enabledToSend ? AppTheme.primary : AppTheme.surfaceContainerHighest
        opacity: button.enabledToSend || button.cooling ? 1 : 0.5
    }
    Shape {
        anchors.fill: parent
        visible: button.cooling
        ShapePath {
            strokeColor: AppTheme.primary
            strokeWidth: 3
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: button.width / 2
                centerY: button.height / 2
                radiusX: button.width / 2 - 2
                radiusY: button.height / 2 - 2
                startAngle: -90
                sweepAngle: 360 * state.ring
            }
        }
    }
    Label {
        anchors.centerIn: parent
        text: button.cooling ? String(state.secondsLeft) : "\u27A4"
        font: button.cooling ? AppTheme.labelLarge : AppTheme.titleMedium
        color: button.enabledToSend ? AppTheme.onPrimary : AppTheme.onSurface
        // The arrow points the way the text runs.
        rotation: !button.cooling && L10n.rightToLeft ? 180 : 0
    }
    MouseArea {
        anchors.fill: parent
        enabled: button.enabledToSend
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.send()
    }
    Accessible.role: Accessible.Button
    Accessible.name: "Send"
}
