import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Learns one button of one accessory for push to talk or SOS. Each opening starts a learning
// run and ends it when the sheet goes; a saved button closes the sheet.
SettingsBottomSheet {
    id: sheet
    objectName: "accessoryButtonSheet"
    property string stableId
    // "ptt" or "sos".
    property string action: "ptt"

    function openFor(id, what) {
        stableId = id
        action = what
        open()
    }

    contentComponent: Component {
        ColumnLayout {
            id: body
            spacing: 12
            SettingsTheme { id: look }
            AccessoryButtonSheetState {
                id: learning
                stableId: sheet.stableId
                action: sheet.action
                Component.onCompleted: start()
                onCloseRequested: Qt.callLater(function() { if (sheet.opened) sheet.close() })
            }
            Label {
                objectName: "accessorySheetTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: learning.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.weight: Font.Bold
                color: look.textPrimary
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                wrapMode: Text.Wrap
                text: "Press and release the button on that accessory. A key on the phone is not this — set that under \"This phone\"."
                font: look.captionStyle
                color: look.textSecondary
                horizontalAlignment: Text.AlignLeft
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 10
                Item {
                    implicitWidth: 22
                    implicitHeight: 22
                    BusyIndicator {
                        objectName: "accessoryStatusSpinner"
                        anchors.fill: parent
                        visible: learning.status === "waiting"
                        running: visible
                    }
                    Label {
                        objectName: "accessoryStatusMark"
                        anchors.centerIn: parent
                        visible: learning.status !== "waiting"
                        font.pixelSize: 18
                        text: ({ detected: "\u2714", saved: "\u2714", conflict: "\u26D4", timeout: "\u231A",
                                 disconnected: "\u{1F3A7}", saveFailed: "\u2328" })[learning.status] || "\u2328"
                        color: ({ detected: AppTheme.primary, saved: AppTheme.primary, conflict: AppTheme.error,
                                  saveFailed: AppTheme.error })[learning.status] || look.textSecondary
                    }
                }
                Label {
                    objectName: "accessoryStatusMessage"
                    Layout.fillWidth: true
                    text: learning.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: look.titleStyle
                    color: look.textPrimary
                    horizontalAlignment: Text.AlignLeft
                }
            }
            TonalButton {
                objectName: "listenAgainButton"
                visible: learning.status === "timeout"
                Layout.leftMargin: 24
                glyph: "\u21BB"
                text: "Listen again"
                onClicked: learning.start()
            }
            Item { implicitHeight: 16 }
        }
    }
}
