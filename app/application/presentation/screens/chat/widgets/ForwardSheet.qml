import QtQuick
import QtQuick.Controls
import Zelmor

// Where messages are passed on to. `sheet` is the thread's {title, subtitle, choices,
// nothingNote}; a choice for one person asks which person first. `finished` carries the target
// {scope, groupId, label, personId}, or undefined when dismissed.
AdaptiveModal {
    id: modal
    objectName: "forward-sheet"
    maxWidth: 460
    property var sheet: ({ title: "", subtitle: "", choices: [], nothingNote: "" })
    // (done) => ...: asks which person and calls done({id, name}) or done(undefined).
    property var pickPerson: function(done) { throw new Error("the forward sheet was given no person picker") }
    readonly property var marks: ({ "person": "\uD83D\uDC64", "broadcast": "\uD83D\uDCE1", "group": "\uD83D\uDC65", "building": "\uD83C\uDFE2" })

    contentComponent: Component {
        SheetFrame {
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: modal.width
            title: modal.sheet.title
            subtitle: modal.sheet.subtitle
            onCloseAsked: modal.close()
            Text {
                objectName: "forward-nowhere"
                visible: modal.sheet.nothingNote !== ""
                width: parent.width
                padding: 20
                wrapMode: Text.Wrap
                text: modal.sheet.nothingNote
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 14
            }
            Repeater {
                model: modal.sheet.choices
                SheetChoice {
                    required property var modelData
                    objectName: modelData.key
                    glyph: modal.marks[modelData.icon] || modal.marks.group
                    title: modelData.title
                    subtitle: modelData.subtitle
                    onClicked: {
                        if (modelData.scope === "private")
                            modal.pickPerson((picked) => modal.finish(picked ? { scope: "private", label: picked.name, personId: picked.id } : undefined))
                        else
                            modal.finish({ scope: modelData.scope, groupId: modelData.groupId, label: modelData.label })
                    }
                }
            }
        }
    }
}
