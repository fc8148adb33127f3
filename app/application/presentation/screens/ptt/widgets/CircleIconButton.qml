import QtQuick
import QtQuick.Window
import QtQuick.Controls
import Zelmor

// A round 40 px icon button with a tooltip; while active its symbol sways and grows.
Item {
    id: button
    property string icon
    property string label
    property color background: PttViews.surfaceHighFor(AppTheme.dark)
    property color iconColor: AppTheme.onSurface
    property bool active: false
    signal tapped()

    width: 40
    height: 40
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.tapped()

    Rectangle {
        anchors.centerIn: parent
        width: 52; height: 52; radius: 26
        color: AppTheme.alpha(button.background, 0.42 * 0.35)
    }
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: 20
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.tint(button.background, Qt.rgba(1, 1, 1, 0.16)) }
            GradientStop { position: 0.5; color: button.background }
            GradientStop { position: 1; color: Qt.tint(button.background, Qt.rgba(0, 0, 0, 0.18)) }
        }
    }
    Text {
        id: symbol
        anchors.centerIn: parent
        property real sway: 0
        anchors.horizontalCenterOffset: sway * width
        text: button.icon
        color: button.iconColor
        font.pixelSize: button.active ? 24 : 18
        SequentialAnimation on sway {
            // Nothing moves for a hidden or minimised window.
            running: button.active && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
            loops: Animation.Infinite
            NumberAnimation { from: -0.08; to: 0.08; duration: 400; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.08; to: -0.08; duration: 400; easing.type: Easing.InOutQuad }
            onRunningChanged: if (!running) symbol.sway = 0
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.tapped()
    }
    ToolTip.visible: area.containsMouse && label !== ""
    ToolTip.text: label
}
