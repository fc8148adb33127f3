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
            sure.content = content
            sure.answered = false
            sure.open()
        }
    }

    Dialog {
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
        contentItem: Label {
            text: sure.content.body || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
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
