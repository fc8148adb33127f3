import QtQuick
import QtQuick.Controls
import Zelmor

// Report the other person of a private conversation, block them, or both. open() with the
// person's card facts; `blocked` follows a block that went through.
AdaptiveModal {
    id: sheet
    objectName: "chat-safety-sheet"
    property var userId: 0
    property string name
    property bool canBlock: false
    // "team", "person" or "neither".
    property string refusedBecause: "neither"
    signal blocked()
    maxWidth: 560

    contentComponent: Component {
        Flickable {
            id: area
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: sheet.width
            implicitHeight: Math.min(body.implicitHeight, sheet.parent ? sheet.parent.height : body.implicitHeight)
            height: implicitHeight
            contentHeight: body.implicitHeight
            clip: true
            ChatSafetySheetController {
                id: safety
                userId: sheet.userId
                name: sheet.name
                canBlock: sheet.canBlock
                refusedBecause: sheet.refusedBecause
                onCloseWanted: sheet.close()
                onBlocked: sheet.blocked()
            }
            Column {
                id: body
                x: 20
                width: parent.width - 40
                spacing: 10
                bottomPadding: 16 + ComposerRules.keyboardInset()
                SheetGrabHandle {}
                Text {
                    objectName: "safety-name"
                    width: parent.width
                    text: safety.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.onSurface
                    font.pixelSize: 19
                    font.weight: Font.ExtraBold
                }
                Text {
                    objectName: "safety-refusal"
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: safety.refusalLine
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: 13
                }
                Repeater {
                    model: safety.actions
                    AbstractButton {
                        id: row
                        required property var modelData
                        readonly property bool selected: safety.chosen === modelData.name
                        objectName: "safety-" + modelData.name
                        width: body.width
                        height: words.implicitHeight + 20
                        enabled: !safety.busy
                        opacity: safety.busy ? 0.6 : 1
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label + ". " + modelData.description
                        Accessible.checked: selected
                        onClicked: safety.chosen = modelData.name
                        background: Rectangle {
                            radius: 14
                            color: row.selected ? AppTheme.alpha(AppTheme.primary, 0.10) : AppTheme.panelColorOf(AppTheme.dark, 0.34, 0.9)
                            border.color: row.selected ? AppTheme.primary : AppTheme.border
                        }
                        contentItem: Item {
                            Rectangle {
                                id: mark
                                anchors.left: parent.left
                                anchors.leftMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: 20; height: 20; radius: 10
                                color: "transparent"
                                border.color: row.selected ? AppTheme.primary : AppTheme.onSurfaceVariant
                                border.width: 2
                                Rectangle { anchors.centerIn: parent; visible: row.selected; width: 10; height: 10; radius: 5; color: AppTheme.primary }
                            }
                            Column {
                                id: words
                                anchors { left: mark.right; leftMargin: 12; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                                Text { text: row.modelData.label; color: AppTheme.onSurface; font.pixelSize: 15; font.bold: true }
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: row.modelData.description
                                    color: AppTheme.onSurfaceVariant
                                    font.pointSize: 12.5 * 0.75
                                }
                            }
                        }
                    }
                }
                Column {
                    visible: safety.asksWhy
                    width: parent.width
                    spacing: 8
                    Rectangle { width: parent.width; height: 1; color: AppTheme.border }
                    Text { text: "Why are you reporting them?"; color: AppTheme.onSurface; font.pixelSize: 14; font.bold: true }
                    Flow {
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: safety.reasons
                            Button {
                                required property var modelData
                                objectName: "safety-reason-" + modelData.word
                                text: modelData.label
                                checkable: true
                                checked: safety.reason === modelData.word
                                enabled: !safety.busy
                                flat: !checked
                                highlighted: checked
                                onClicked: safety.reason = modelData.word
                            }
                        }
                    }
                    TextArea {
                        id: details
                        objectName: "safety-details"
                        width: parent.width
                        placeholderText: "Anything you want to add (optional)"
                        wrapMode: TextEdit.Wrap
                        enabled: !safety.busy
                        textFormat: TextEdit.PlainText
                        height: Math.max(2, Math.min(4, lineCount)) * font.pixelSize * 1.5 + topPadding + bottomPadding
                        property string kept: ""
                        // Over the limit the edit is refused whole: what was there stays, nothing is cut.
                        onTextChanged: {
                            if (safety.acceptsDetails(text)) {
                                kept = text
                            } else {
                                const at = Math.min(cursorPosition, kept.length)
                                text = kept
                                cursorPosition = at
                            }
                        }
                    }
                    Text {
                        objectName: "safety-count"
                        anchors.right: parent.right
                        text: details.text.length + "/600"
                        color: AppTheme.onSurfaceVariant
                        font.pointSize: 11.5 * 0.75
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    Button {
                        objectName: "safety-cancel"
                        width: (parent.width - 10) / 2
                        text: "Cancel"
                        enabled: !safety.busy
                        flat: true
                        onClicked: sheet.close()
                    }
                    Button {
                        objectName: "safety-continue"
                        width: (parent.width - 10) / 2
                        text: safety.busy ? "Working\u2026" : "Continue"
                        enabled: safety.canContinue
                        highlighted: true
                        onClicked: safety.confirm(safety.asksWhy ? details.text : "")
                    }
                }
            }
        }
    }
}
