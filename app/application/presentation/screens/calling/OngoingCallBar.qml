import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The band above every page while a call is up: its name and clock; a tap goes back to the call.
Rectangle {
    id: bar
    objectName: "ongoing-call-bar"
    property OngoingCallBarController controller: OngoingCallBarController {}
    readonly property CallPalette callPalette: CallPalette {}
    signal returnToCall()

    visible: controller.shown
    implicitHeight: visible ? row.implicitHeight + 12 : 0
    color: AppTheme.alpha(callPalette.accent, 0.16)
    Behavior on color { ColorAnimation { duration: 200 } }

    MouseArea {
        objectName: "ongoing-call-return"
        anchors.fill: parent
        onClicked: bar.returnToCall()
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        spacing: 10
        Text { text: "\u260E"; color: bar.callPalette.accent; font.pixelSize: 18 }
        Text {
            objectName: "ongoing-call-title"
            Layout.fillWidth: true
            text: bar.controller.title
            textFormat: Text.PlainText
            color: AppTheme.dark ? "white" : AppTheme.onSurface
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "ongoing-call-clock"
            text: bar.controller.clock
            color: AppTheme.dark ? bar.callPalette.accent : bar.callPalette.green
            font.weight: Font.ExtraBold
        }
        Button {
            objectName: "ongoing-call-hang-up"
            flat: true
            implicitHeight: Math.max(36, implicitContentHeight + 8)
            text: "Hang up"
            contentItem: Text {
                text: parent.text
                color: bar.callPalette.red
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: bar.controller.hangUp()
        }
    }
}
