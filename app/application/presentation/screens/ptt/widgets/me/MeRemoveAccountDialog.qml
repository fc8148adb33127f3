import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// "Remove account": only "Remove" removes; "Cancel" or closing it any other way changes nothing.
Dialog {
    id: dialog
    objectName: "me-remove-dialog"
    property string accountId
    property string question
    signal confirmed(string accountId)

    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 380)
    title: "Remove account"
    padding: 20
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    background: Rectangle {
        color: AppTheme.surface
        radius: 20
        border.color: AppTheme.border
    }

    contentItem: Label {
        text: dialog.question
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.onSurfaceVariant
    }
    footer: DialogButtonBox {
        background: Item {}
        Button {
            objectName: "me-remove-cancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "me-remove-confirm"
            text: "Remove"
            flat: true
            ink: AppTheme.error
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: confirmed(accountId)
}
