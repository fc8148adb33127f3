import QtQuick
import QtQuick.Controls
import Zelmor

// Before pictures go: a caption, and as the account may, a self-destruct timer (one picture
// only) and who may capture and save them. ask(count, texts) opens it with the thread's texts;
// `chosen` answers {timerSeconds, allowScreenshots, allowSaving, caption}, `dismissed` a close.
AdaptiveModal {
    id: sheet
    objectName: "photo-options-sheet"
    property int count: 1
    property var texts: ({ title: "", subtitle: "", hint: "", showTimers: false, timerNote: "", showSwitches: false, timers: [],
                           longestCaption: 400, button: "", timedButton: "" })
    property int timer: 0
    property bool screenshots: true
    property bool saving: true
    signal chosen(var options)
    signal dismissed()
    maxWidth: 480
    // Takes the keys, so Escape closes it as a dismissal.
    focus: true

    function ask(n, what) {
        count = n
        texts = what
        timer = 0
        screenshots = true
        saving = true
        open()
    }
    onFinished: (value) => value === undefined ? dismissed() : chosen(value)

    contentComponent: Component {
        Column {
            id: body
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            // The loader gives the column the sheet's width; the rows keep 20 from either side.
            readonly property real rowWidth: width - 40
            leftPadding: 20
            rightPadding: 20
            spacing: 12
            bottomPadding: 18 + ComposerRules.keyboardInset()
            SheetGrabHandle {}
            Text {
                objectName: "photo-options-title"
                width: body.rowWidth
                text: sheet.texts.title
                color: AppTheme.onSurface
                font.pixelSize: 19
                font.weight: Font.ExtraBold
            }
            Text {
                objectName: "photo-options-subtitle"
                width: body.rowWidth
                wrapMode: Text.Wrap
                text: sheet.texts.subtitle
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 13
            }
            TextField {
                id: caption
                objectName: "photo-options-caption"
                width: body.rowWidth
                placeholderText: sheet.texts.hint
                maximumLength: sheet.texts.longestCaption
                EnterKey.type: Qt.EnterKeyDone
                onAccepted: focus = false
            }
            Text {
                objectName: "photo-options-timer-note"
                visible: sheet.texts.timerNote !== ""
                width: body.rowWidth
                wrapMode: Text.Wrap
                text: sheet.texts.timerNote
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 13
            }
            Text {
                visible: sheet.texts.showTimers
                text: "DISAPPEAR AFTER"
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.letterSpacing: 0.8
            }
            Flow {
                visible: sheet.texts.showTimers
                width: body.rowWidth
                spacing: 8
                Repeater {
                    model: sheet.texts.showTimers ? sheet.texts.timers : []
                    Button {
                        required property var modelData
                        objectName: "photo-options-timer-" + modelData.seconds
                        text: modelData.label
                        checkable: true
                        checked: sheet.timer === modelData.seconds
                        highlighted: checked
                        flat: !checked
                        onClicked: sheet.timer = modelData.seconds
                    }
                }
            }
            Repeater {
                model: sheet.texts.showSwitches ? [
                    { name: "screenshots", label: "Allow screenshots", on: "Others can screenshot this picture", off: "Screenshots are blocked for everyone" },
                    { name: "saving", label: "Allow saving", on: "Others can save this picture", off: "Saving is turned off for everyone" }
                ] : []
                Item {
                    id: row
                    required property var modelData
                    readonly property bool isOn: modelData.name === "screenshots" ? sheet.screenshots : sheet.saving
                    width: body.rowWidth
                    height: Math.max(toggle.implicitHeight, words.implicitHeight) + 4
                    Column {
                        id: words
                        anchors { left: parent.left; right: toggle.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        Text { text: row.modelData.label; color: AppTheme.onSurface; font.pixelSize: 15; font.weight: Font.DemiBold }
                        Text {
                            objectName: "photo-options-" + row.modelData.name + "-line"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: row.isOn ? row.modelData.on : row.modelData.off
                            color: AppTheme.onSurfaceVariant
                            font.pixelSize: 13
                        }
                    }
                    Switch {
                        id: toggle
                        objectName: "photo-options-" + row.modelData.name
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        checked: row.isOn
                        onToggled: row.modelData.name === "screenshots" ? sheet.screenshots = checked : sheet.saving = checked
                    }
                }
            }
            Button {
                objectName: "photo-options-send"
                width: body.rowWidth
                highlighted: true
                text: sheet.count < 2 && sheet.timer > 0 ? sheet.texts.timedButton : sheet.texts.button
                onClicked: sheet.finish({ timerSeconds: sheet.count < 2 ? sheet.timer : 0, allowScreenshots: sheet.screenshots,
                                          allowSaving: sheet.saving, caption: caption.text })
            }
        }
    }
}
