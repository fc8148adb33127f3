import QtQuick
import QtQuick.Controls
import Zelmor

// "One at a time": joining a channel while a call rings or is up. Answers once, through
// `answered(accepted)`; closing it any other way answers no.
Dialog {
    id: dialog
    property var content: ({})
    property bool done: false
    signal answered(bool accepted)

    objectName: "one-at-a-time"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 360, 420)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: content.title || ""
    // Popups live in the window's overlay, outside the page's theme and direction.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    background: Rectangle { radius: 20; color: AppTheme.dialogSurface; border.color: AppTheme.border }
    Label {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        lineHeight: 1.4
        text: dialog.content.text || ""
    }
    footer: DialogButtonBox {
        background: Item { }
        Button {
            objectName: "stay-on-the-call"
            flat: true
            focusPolicy: Qt.NoFocus
            text: dialog.content.reject || ""
            onClicked: dialog.answer(false)
        }
        Button {
            objectName: "join-the-channel"
            highlighted: true
            focusPolicy: Qt.NoFocus
            text: dialog.content.accept || ""
            onClicked: dialog.answer(true)
        }
    }
    function answer(accepted) {
        if (done)
            return
        done = true
        answered(accepted)
        close()
    }
    onClosed: {
        answer(false)
        destroy()
    }
}
