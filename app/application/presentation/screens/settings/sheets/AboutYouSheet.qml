import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The about-you sheet: a preview of the card as colleagues see it, the name and the few words
// about the user, with the operator's rules and notes. The content of an adaptive modal.
Item {
    id: root
    objectName: "about-you-sheet"
    required property AboutYouSheetState sheet
    // The picture view to show in the preview.
    property Component avatar
    // The change-picture action.
    signal pickPicture()

    implicitHeight: Math.min(column.implicitHeight + 40, 820)

    component Note: Rectangle {
        property string text
        property bool waiting: false
        Layout.fillWidth: true
        implicitHeight: noteText.implicitHeight + 20
        radius: 12
        color: waiting ? AppTheme.primaryContainer : AppTheme.alpha(AppTheme.onSurfaceVariant, 0.08)
        Label {
            id: noteText
            anchors.fill: parent
            anchors.margins: 10
            text: (parent.waiting ? "\u23F3 " : "\u2139\uFE0E ") + parent.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.onSurface
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 20
            y: 12
            width: root.width - 40
            spacing: 10

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 40; height: 4; radius: 2
                color: AppTheme.outlineVariant
            }
            Label {
                text: "Edit profile"
                font.pixelSize: 18
                font.bold: true
                color: AppTheme.onSurface
            }

            AppCard {
                objectName: "about-preview"
                Layout.fillWidth: true
                implicitHeight: preview.implicitHeight + 28
                radius: 18
                ColumnLayout {
                    id: preview
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 6
                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 80
                        implicitHeight: 76
                        Loader {
                            anchors.centerIn: parent
                            width: 72; height: 72
                            sourceComponent: root.avatar
                        }
                        Button {
                            objectName: "about-change-picture"
                            width: 30; height: 30
                            padding: 0
                            horizontalPadding: 0
                            topInset: 0
                            bottomInset: 0
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            highlighted: true
                            text: "\u{1F4F7}\uFE0E"
                            font.pixelSize: 13
                            background: Rectangle { radius: width / 2; color: AppTheme.primary }
                            Accessible.name: "Change picture"
                            onClicked: root.pickPicture()
                        }
                    }
                    Label {
                        objectName: "about-preview-name"
                        Layout.fillWidth: true
                        readonly property string typed: root.sheet.mayChangeName ? root.sheet.name.trim() : root.sheet.name
                        text: typed.length > 0 ? typed : "Your name"
                        textFormat: Text.PlainText
                        opacity: typed.length > 0 ? 1 : 0.5
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.bold: true
                        font.pixelSize: 17
                        color: AppTheme.onSurface
                    }
                    UserHandle {
                        Layout.alignment: Qt.AlignHCenter
                        visible: root.sheet.handle.trim().length > 0
                        handle: root.sheet.handle
                        textSize: 13
                        copyable: true
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: root.sheet.labels.length > 0
                        text: root.sheet.labels
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: AppTheme.onSurfaceVariant
                    }
                    Label {
                        objectName: "about-preview-bio"
                        Layout.fillWidth: true
                        visible: root.sheet.about.trim().length > 0
                        text: root.sheet.about.trim()
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: AppTheme.onSurfaceVariant
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "This is what your colleagues see"
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }

            Label {
                text: "Your name"
                font.bold: true
                color: AppTheme.onSurface
            }
            TextField {
                id: nameField
                objectName: "about-name"
                visible: root.sheet.mayChangeName
                Layout.fillWidth: true
                placeholderText: "The name people call you"
                text: root.sheet.name
                maximumLength: 60
                focus: true
                inputMethodHints: Qt.ImhNoPredictiveText
                validator: RegularExpressionValidator { regularExpression: /[^<>\n]*/ }
                onTextEdited: root.sheet.name = text
                Component.onCompleted: forceActiveFocus()
            }
            Note {
                objectName: "about-name-fixed"
                visible: !root.sheet.mayChangeName
                text: "An operator sets the name you are known by here, so there is nothing to change. It is shown above exactly as your colleagues see it."
            }

            Label {
                text: "A few words about you"
                font.bold: true
                color: AppTheme.onSurface
            }
            BusyIndicator {
                visible: root.sheet.loading
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            TextArea {
                id: bioField
                objectName: "about-bio"
                visible: !root.sheet.loading && root.sheet.mayWriteBio
                Layout.fillWidth: true
                Layout.minimumHeight: 64
                placeholderText: "What you do here. Gate two, night shift."
                wrapMode: TextEdit.Wrap
                text: root.sheet.about
                onTextChanged: {
                    // "<" and ">" are refused, and nothing past the operator's longest.
                    let cleaned = text.replace(/[<>]/g, "")
                    if (cleaned.length > root.sheet.bioMost)
                        cleaned = cleaned.substring(0, root.sheet.bioMost)
                    if (cleaned !== text) {
                        const at = Math.min(cursorPosition, cleaned.length)
                        text = cleaned
                        cursorPosition = at
                    }
                    root.sheet.about = text
                }
            }
            Note {
                objectName: "about-bio-note"
                visible: !root.sheet.loading && root.sheet.bioNote.length > 0
                text: root.sheet.bioNote
                waiting: root.sheet.bioNoteWaiting
            }

            Label {
                objectName: "about-error"
                visible: root.sheet.error.length > 0
                Layout.fillWidth: true
                text: "\u26A0\uFE0E " + root.sheet.error
                wrapMode: Text.Wrap
                color: AppTheme.error
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    objectName: "about-cancel"
                    Layout.fillWidth: true
                    flat: true
                    enabled: !root.sheet.saving
                    text: "Cancel"
                    onClicked: root.sheet.cancel()
                }
                Button {
                    objectName: "about-save"
                    Layout.fillWidth: true
                    highlighted: true
                    enabled: !root.sheet.saving
                    text: root.sheet.saving ? "" : "Save"
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: root.sheet.saving
                        running: visible
                        width: 22; height: 22
                    }
                    onClicked: root.sheet.save()
                }
            }
        }
    }
}
