import QtQuick
import QtQuick.Controls
import Zelmor

// The input bar at the foot of a conversation: the reply and edit banners and the error line over
// a rounded box with Attach, the field, Emoji and one trailing control. It owns nothing: the words
// and the reply, edit, pause and error state are the thread's (`port`), and every action goes
// back to it.
Item {
    id: composer
    objectName: "chat-composer"

    // The thread: its words, state and actions.
    property ChatThreadPort port
    // What lies under the composer; its toggle is the Emoji button.
    property ComposerPanelController panel
    // The height the composer may take; the field's line limit follows from it.
    property real room: 600
    property real textScale: 1
    property bool canAttach: true
    // The account may send voice messages: hold-to-speak shows on an empty field.
    property bool canSpeak: true
    // The seat of the prepared messages bar, over the banners: the thread parents the bar here
    // when prepared messages are on for this kind of conversation.
    readonly property alias preparedSeat: seat
    signal attach()
    signal spoken(string file, real durationMs, string levels)

    readonly property bool busy: port ? port.composerBusy : false
    readonly property bool editing: port ? port.editing : false
    readonly property bool hasText: port ? port.composerText.trim().length > 0 : false
    readonly property bool showError: port ? port.composerError.trim().length > 0 : false
    readonly property real lineHeight: 14.5 * textScale * 1.3
    readonly property int lineLimit: ComposerRules.lineLimit(room, textScale)
    readonly property string trailing: port ? ComposerRules.trailing(canSpeak, hasText, editing, port.cooldownLeft, port.cooldownTotal) : "send"
    readonly property alias field: input

    width: parent ? parent.width : 400
    implicitHeight: stack.implicitHeight

    // The thread scrolls under the composer: its foot is opaque.
    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Column {
        id: stack
        width: composer.width
        spacing: 6
        padding: 8

        Column {
            id: seat
            width: stack.width - stack.leftPadding - stack.rightPadding
        }

        // Replying banner: only when not editing.
        Rectangle {
            objectName: "chat-composer-replying"
            visible: !composer.editing && composer.port !== null && composer.port.replyingTo !== ""
            width: seat.width
            height: visible ? replyWords.implicitHeight + 14 : 0
            radius: 7
            color: AppTheme.alpha(AppTheme.primary, 0.13)
            clip: true
            Rectangle { width: 3; height: parent.height; color: AppTheme.primary }
            Column {
                id: replyWords
                anchors { left: parent.left; leftMargin: 12; right: stopReplying.left; verticalCenter: parent.verticalCenter }
                Text {
                    width: parent.width
                    text: "Replying to " + (composer.port ? composer.port.replyingTo : "")
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.bold: true
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    text: composer.port ? composer.port.replyingText.trim() : ""
                    textFormat: Text.PlainText
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            ComposerIconButton {
                id: stopReplying
                objectName: "chat-composer-cancel-reply"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                glyph: "\u2715"
                tip: "Stop replying"
                onClicked: composer.port.cancelReply()
            }
        }

        // Editing banner.
        Rectangle {
            objectName: "chat-composer-editing"
            visible: composer.editing
            width: seat.width
            height: visible ? editWords.implicitHeight + 14 : 0
            radius: 7
            color: AppTheme.alpha(AppTheme.primary, 0.10)
            clip: true
            Text {
                id: pencil
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                text: "\u270E"
                color: AppTheme.primary
                font.pixelSize: 18
            }
            Column {
                id: editWords
                anchors { left: pencil.right; leftMargin: 10; right: stopEditing.left; verticalCenter: parent.verticalCenter }
                Text { text: "Editing message"; color: AppTheme.primary; font.bold: true; font.pixelSize: 13 }
                Text {
                    width: parent.width
                    visible: text !== ""
                    text: composer.port ? composer.port.editingText.trim() : ""
                    textFormat: Text.PlainText
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            ComposerIconButton {
                id: stopEditing
                objectName: "chat-composer-cancel-edit"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                glyph: "\u2715"
                tip: "Stop editing"
                onClicked: composer.port.cancelEdit()
            }
        }

        // The error line, announced by assistive technology as it changes.
        Row {
            objectName: "chat-composer-error"
            visible: composer.showError
            spacing: 6
            Accessible.role: Accessible.AlertMessage
            Accessible.name: errorWords.text
            Text { text: "\u26A0"; color: AppTheme.error; font.pixelSize: 14 }
            Text {
                id: errorWords
                width: seat.width - 26
                text: composer.port ? composer.port.composerError.trim() : ""
                textFormat: Text.PlainText
                color: AppTheme.error
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            id: box
            objectName: "chat-composer-box"
            width: seat.width
            height: Math.max(48, scroller.height + 8)
            radius: 24
            color: AppTheme.surfaceContainerHighest
            border.width: 1
            border.color: composer.showError ? AppTheme.error : input.activeFocus ? AppTheme.primary : AppTheme.border

            ComposerIconButton {
                id: attachButton
                objectName: "chat-composer-attach"
                visible: composer.canAttach
                anchors { left: parent.left; leftMargin: 4; bottom: parent.bottom; bottomMargin: 2 }
                glyph: "\uD83D\uDCCE"
                tip: "Attach"
                enabled: !composer.busy && !composer.editing
                onClicked: composer.attach()
            }
            ScrollView {
                id: scroller
                anchors { left: composer.canAttach ? attachButton.right : parent.left; leftMargin: composer.canAttach ? 0 : 10
                          right: emojiButton.left; verticalCenter: parent.verticalCenter }
                // Grows line by line up to the limit, then scrolls.
                height: Math.min(input.implicitHeight, composer.lineLimit * composer.lineHeight + input.topPadding + input.bottomPadding)
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                TextArea {
                    id: input
                    objectName: "chat-composer-field"
                    enabled: !composer.busy
                    opacity: composer.busy ? 0.5 : 1
                    placeholderText: composer.editing ? "Edit this message" : "Message"
                    placeholderTextColor: AppTheme.alpha(AppTheme.onSurfaceVariant, composer.busy ? 0.4 : 0.7)
                    color: AppTheme.onSurface
                    font.pixelSize: 14.5 * composer.textScale
                    topPadding: 8
                    bottomPadding: 8
                    leftPadding: 4
                    rightPadding: 4
                    background: null
                    textFormat: TextEdit.PlainText
                    wrapMode: composer.lineLimit > 1 ? TextEdit.Wrap : TextEdit.NoWrap
                    readonly property bool rtl: ComposerRules.rightToLeft(text)
                    horizontalAlignment: rtl ? TextEdit.AlignRight : TextEdit.AlignLeft
                    onTextChanged: if (composer.port) composer.port.typed(text, selectionStart, selectionEnd)
                    // A thread opened again may have put its draft back before this field existed.
                    Component.onCompleted: if (composer.port && composer.port.composerText !== "") {
                        text = composer.port.composerText
                        cursorPosition = length
                    }
                    onSelectionStartChanged: if (composer.port) composer.port.selected(selectionStart, selectionEnd)
                    onSelectionEndChanged: if (composer.port) composer.port.selected(selectionStart, selectionEnd)
                    onCursorPositionChanged: if (composer.port) composer.port.selected(selectionStart, selectionEnd)
                    // The desktop's ways: Enter sends, Shift+Enter breaks the line, Escape leaves editing
                    // or replying, Ctrl+V of a picture hands it to the thread.
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !(event.modifiers & Qt.ShiftModifier)) {
                            event.accepted = true
                            composer.port.send()
                        } else if (event.key === Qt.Key_Escape && (composer.editing || composer.port.replyingTo !== "")) {
                            event.accepted = true
                            if (composer.editing)
                                composer.port.cancelEdit()
                            else
                                composer.port.cancelReply()
                        } else if (event.matches(StandardKey.Paste)) {
                            event.accepted = composer.port.pasteFromClipboard()
                        }
                    }
                }
            }
            Connections {
                target: composer.port
                function onComposerReplaced(text, caret) {
                    input.text = text
                    input.cursorPosition = Math.min(caret, input.length)
                }
                function onComposerFocusWanted() { input.forceActiveFocus() }
            }
            ComposerIconButton {
                id: emojiButton
                objectName: "chat-composer-emoji"
                anchors { right: trailingBox.left; bottom: parent.bottom; bottomMargin: 2 }
                glyph: composer.panel && composer.panel.emojiOpen ? "\u2328" : "\uD83D\uDE42"
                tip: "Emoji"
                enabled: !composer.busy
                onClicked: if (composer.panel) composer.panel.toggleEmoji()
            }
            Item {
                id: trailingBox
                anchors { right: parent.right; rightMargin: 2; bottom: parent.bottom }
                width: 46
                height: 48
                // Hold-to-speak on an empty field; the send (or save) button or the pause ring otherwise.
                ComposerSwap {
                    shown: composer.trailing === "say-it"
                    duration: 160
                    HoldToSpeakButton {
                        anchors.centerIn: parent
                        speakEnabled: !composer.busy
                        onSpoken: (file, durationMs, levels) => composer.spoken(file, durationMs, levels)
                    }
                }
                ComposerSwap {
                    shown: composer.trailing === "cooldown"
                    duration: 180
                    CountdownRing {
                        objectName: "cooldown"
                        anchors.centerIn: parent
                        secondsLeft: composer.port ? composer.port.cooldownLeft : 0
                        secondsTotal: composer.port ? composer.port.cooldownTotal : 0
                    }
                }
                ComposerSwap {
                    shown: composer.trailing === "send" || composer.trailing === "save"
                    duration: 180
                    ComposerIconButton {
                        objectName: composer.editing ? "save" : "send"
                        anchors.centerIn: parent
                        implicitWidth: 44
                        tip: composer.editing ? "Save" : "Send"
                        enabled: composer.hasText && !composer.busy
                        glyph: composer.editing ? "\u2713" : "\u27A4"
                        glyphSize: 23
                        tint: AppTheme.primary
                        spinning: composer.busy
                        onClicked: composer.port.send()
                    }
                }
            }
        }
    }
}
