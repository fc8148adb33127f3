import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Who is on a group call and how each one stands.
Rectangle {
    id: list
    objectName: "call-participants"
    property var participants: []
    property CallPalette callPalette
    property real maximumHeight: 150

    visible: participants.length > 0
    implicitHeight: Math.min(maximumHeight, view.contentHeight + 12)
    radius: 16
    color: callPalette.overlay

    ListView {
        id: view
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        clip: true
        interactive: contentHeight > height
        model: list.participants
        delegate: Item {
            required property var modelData
            width: view.width
            height: rowLayout.implicitHeight + 14
            Accessible.name: modelData.label
            RowLayout {
                id: rowLayout
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10
                Rectangle {
                    width: 30; height: 30; radius: 15
                    color: modelData.joined ? list.callPalette.green : AppTheme.alpha(list.callPalette.surface, 0.7)
                    Text {
                        anchors.centerIn: parent
                        text: modelData.initial
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 13
                        font.weight: Font.ExtraBold
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        objectName: "participant-name"
                        Layout.fillWidth: true
                        text: modelData.name + (modelData.isHost ? " · started the call" : "")
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.stateWord
                        color: modelData.joined ? list.callPalette.accent : list.callPalette.mutedText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                }
                BusyIndicator {
                    visible: modelData.ringing
                    running: visible
                    implicitWidth: 14; implicitHeight: 14
                    padding: 0
                    Material.accent: list.callPalette.mutedText
                }
                Text {
                    visible: modelData.joined
                    text: "\u2582\u2584\u2586"
                    color: list.callPalette.accent
                    font.pixelSize: 16
                }
            }
        }
    }
}
