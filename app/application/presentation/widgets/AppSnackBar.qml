import QtQuick
import QtQuick.Controls
import Zelmor

// A brief floating message at the bottom of its parent, in the theme's snack bar colours.
// show() puts it up for `duration` ms.
Rectangle {
    id: bar
    property alias text: message.text
    property int duration: 4000
    function show() { visible = true; hideLater.restart() }

    visible: false
    anchors.bottom: parent.bottom
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 32, message.implicitWidth + 32)
    height: message.implicitHeight + 24
    radius: 8
    color: AppTheme.snackBar

    Label {
        id: message
        anchors.centerIn: parent
        width: Math.min(implicitWidth, bar.parent ? bar.parent.width - 64 : implicitWidth)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: AppTheme.snackBarText
        font: AppTheme.bodyMedium
    }
    Timer {
        id: hideLater
        interval: bar.duration
        onTriggered: bar.visible = false
    }
}
