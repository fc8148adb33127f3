import QtQuick
import QtQuick.Controls
import Zelmor

// Blocks the interface while a long action runs; only the code that opened it takes it away.
Popup {
    id: holding
    objectName: "holding-overlay"

    readonly property string message: "Signing you out\u2026"
    property PromptOutcome outcome

    modal: true
    closePolicy: Popup.NoAutoClose
    x: 0; y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    background: Item {}
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
        Accessible.role: Accessible.Pane
        Accessible.name: holding.message
    }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 140 } }

    function dismiss() { close() }
    onClosed: destroy()

    contentItem: Item {
        Rectangle {
            objectName: "holding-card"
            anchors.centerIn: parent
            width: Math.min(parent.width - 80, 320)
            height: cardColumn.implicitHeight + 48
            radius: 20
            color: AppTheme.surface
            border.color: AppTheme.border
            border.width: 1
            layer.enabled: false

            Column {
                id: cardColumn
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 16
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 34; height: 34
                    running: true
                    Material.accent: AppTheme.primary
                }
                Label {
                    width: parent.width
                    text: holding.message
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurface
                    font: AppTheme.titleSmall
                }
            }
        }
    }
}
