import QtQuick
import QtQuick.Controls
import Zelmor

// A round call button with its label underneath; disabled without an action.
Column {
    id: button
    property color colour
    property string icon
    property string label
    property string hint
    property CallPalette callPalette
    property bool enabledAction: true
    property bool active: false
    property bool compact: false
    property string key
    signal tapped()

    spacing: compact ? 4 : 8

    RoundButton {
        objectName: button.key
        anchors.horizontalCenter: parent.horizontalCenter
        width: button.compact ? 48 : 68
        height: width
        enabled: button.enabledAction
        checkable: false
        checked: button.active
        Accessible.name: button.label
        Accessible.description: button.hint
        background: Rectangle {
            radius: width / 2
            color: button.colour
            opacity: parent.enabled ? 1 : 0.5
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        contentItem: Text {
            text: button.icon
            color: "white"
            font.pixelSize: button.compact ? 22 : 30
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: button.tapped()
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: button.label
        color: button.callPalette.mutedText
        font.pixelSize: button.compact ? 10 : 13
        Accessible.ignored: true
    }
}
