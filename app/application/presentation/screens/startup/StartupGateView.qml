import QtQuick
import QtQuick.Controls
import Zelmor

// What the update service said, with the way on.
Pane {
    id: gate
    objectName: "startupGateView"
    required property AppStartup startup

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 20
            textFormat: Text.PlainText
            text: gate.startup.answerTitle
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: gate.startup.answerMessage
        }
        Button {
            objectName: "gateAskAgain"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Check again"
            onClicked: gate.startup.askAgain()
        }
        Button {
            objectName: "gateCarryOn"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !gate.startup.answerStopsTheApp
            flat: true
            text: "Not now"
            onClicked: gate.startup.carryOn()
        }
    }
}
