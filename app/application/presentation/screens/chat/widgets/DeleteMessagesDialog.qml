import QtQuick
import QtQuick.Controls
import Zelmor

// Asks before messages go: from the user's copy, or with the box ticked for the others too.
// `question` is the thread's {title, text, bothWaysLabel}; `answered(go, bothWays)` always follows.
Dialog {
    id: dialog
    objectName: "delete-dialog"
    property var question: ({ title: "", text: "", bothWaysLabel: "" })
    property bool bothWays: false
    property bool go: false
    signal answered(bool go, bool bothWays)
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 48 : 360)
    modal: true
    title: question.title
    // Popups live in the window's overlay, outside the page's theme and direction: each part
    // mirrors itself, and the words align to their start (left, or right in Persian).
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    background: Rectangle { radius: 20; color: AppTheme.dialogSurface; border.color: AppTheme.border }
    onAboutToShow: { bothWays = false; go = false }
    onClosed: answered(go, bothWays)

    header: Label {
        objectName: "delete-title"
        LayoutMirroring.enabled: L10n.rightToLeft
        visible: text !== ""
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        padding: 24
        bottomPadding: 0
        font: AppTheme.titleLarge
    }
    contentItem: Column {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 12
        Text {
            objectName: "delete-question"
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: dialog.question.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 14
        }
        CheckBox {
            objectName: "delete-both-ways"
            visible: dialog.question.bothWaysLabel !== ""
            width: parent.width
            text: dialog.question.bothWaysLabel
            checked: dialog.bothWays
            onToggled: dialog.bothWays = checked
        }
    }
    footer: DialogButtonBox {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        background: Item { }
        Button {
            objectName: "delete-cancel"
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "delete-go"
            text: "Delete"
            flat: true
            highlighted: true
            ink: AppTheme.error
            onClicked: { dialog.go = true; dialog.close() }
        }
    }
}
