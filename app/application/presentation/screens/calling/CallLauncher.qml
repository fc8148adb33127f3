import QtQuick
import QtQuick.Controls
import Zelmor

// The one way a view places a call: confirmAndCall(name, userId) or confirmAndStartGroup(ids)
// ask first and open the call screen.
Item {
    id: launcher
    objectName: "call-launcher"
    function confirmAndCall(name, userId) { controller.confirmAndCall(name, userId) }
    function confirmAndStartGroup(userIds) { controller.confirmAndStartGroup(userIds) }

    CallLauncherController {
        id: controller
        onConfirmWanted: (content) => {
            question.active = true
            const sure = question.item
            sure.content = content
            sure.answered = false
            sure.open()
        }
    }

    // Made when first asked and kept: most views that hold a launcher never place a call.
    Loader {
        id: question
        active: false
        sourceComponent: Dialog {
            id: sure
            objectName: "call-launcher-sure"
            property var content: ({})
            property bool answered: false
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(parent ? parent.width - 32 : 360, 400)
            modal: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            title: content.title || ""
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            // The dialog lives in the window's overlay, outside the page's direction: each part
            // mirrors itself, and the words align to their start (left, or right in Persian).
            header: Label {
                objectName: "call-launcher-title"
                LayoutMirroring.enabled: L10n.rightToLeft
                visible: text !== ""
                text: sure.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                padding: 24
                bottomPadding: 0
                font: AppTheme.titleLarge
            }
            contentItem: Label {
                objectName: "call-launcher-body"
                LayoutMirroring.enabled: L10n.rightToLeft
                text: sure.content.body || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            footer: DialogButtonBox {
                LayoutMirroring.enabled: L10n.rightToLeft
                LayoutMirroring.childrenInherit: true
                // On the dialog's own surface, not a box of another colour.
                background: Item { }
                Button {
                    objectName: "call-launcher-cancel"
                    text: qsTr("Cancel")
                    flat: true
                    onClicked: sure.answer(false)
                }
                Button {
                    objectName: "call-launcher-call"
                    text: (sure.content.icon === "group" ? "\uD83D\uDC65 " : "\uD83D\uDCDE ") + (sure.content.accept || "")
                    highlighted: true
                    onClicked: sure.answer(true)
                }
            }
            function answer(yes) {
                if (answered)
                    return
                answered = true
                close()
                controller.answer(yes)
            }
            onClosed: answer(false)
        }
    }
}
