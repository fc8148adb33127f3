import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Asks before the account is signed out. A tap outside or back counts as staying.
Dialog {
    id: dialog
    objectName: "sign-out-confirm"

    required property string message
    property PromptOutcome outcome
    property bool accepted_: false

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 360)
    height: Math.min(implicitHeight, parent ? parent.height - 64 : implicitHeight)
    padding: 24
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light

    background: Rectangle {
        color: AppTheme.surface
        radius: 22
        border.color: AppTheme.border
        border.width: 1
    }

    function dismiss() { close() }

    onClosed: {
        if (outcome)
            outcome.settle(accepted_)
        destroy()
    }

    contentItem: Flickable {
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: parent.width
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 52; height: 52; radius: 26
                color: AppTheme.alpha(AppTheme.error, 0.12)
                Text {
                    anchors.centerIn: parent
                    text: "\u21E5"
                    color: AppTheme.error
                    font.pixelSize: 26
                    font.bold: true
                }
            }
            Item { implicitHeight: 16 }
            Label {
                Layout.fillWidth: true
                text: "Sign out?"
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 20
                font.weight: 800
                color: AppTheme.onSurface
            }
            Item { implicitHeight: 10 }
            Label {
                objectName: "sign-out-message"
                Layout.fillWidth: true
                text: dialog.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                lineHeight: 1.35
                color: AppTheme.onSurfaceVariant
            }
            Item { implicitHeight: 22 }
            Button {
                objectName: "sign-out-confirm-button"
                Layout.fillWidth: true
                implicitHeight: 48
                text: "Sign out"
                font.weight: 800
                background: Rectangle { radius: 14; color: AppTheme.error }
                contentItem: Label {
                    text: "Sign out"
                    color: AppTheme.dark ? "black" : "white"
                    font.weight: 800
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: { dialog.accepted_ = true; dialog.close() }
            }
            Item { implicitHeight: 6 }
            Button {
                objectName: "sign-out-cancel"
                Layout.fillWidth: true
                implicitHeight: 48
                flat: true
                text: "Stay signed in"
                background: Rectangle { radius: 14; color: "transparent" }
                onClicked: dialog.close()
            }
        }
    }
}
