import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The joined channel's text chat over the channel socket, or a private chat with one person of
// it: the messages, the prepared messages and an input row whose send button counts the pause
// after a send down.
Item {
    id: screen
    objectName: "chatScreen"

    property RoutePage page
    property ChatScreenController controller: ChatScreenController {
        objectName: "chatScreenController"
        receiver: screen.page ? screen.page.inputs.participant : undefined
    }
    readonly property double windowWidth: Window.window ? Window.window.width : width
    readonly property var responsive: Responsive.of(windowWidth, Window.window ? Window.window.height : height)
    // Smaller than a tablet: the page has the app's background; wider, it shows the home frame.
    readonly property bool narrow: responsive.isSmallThanTablet === true

    function back() {
        if (AppRouter.depth > 1)
            AppRouter.pop()
        else
            AppRouter.go("ptt")
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; screen.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; screen.back() }

    Rectangle {
        anchors.fill: parent
        visible: screen.narrow
        color: AppTheme.surface
    }
    AppBackground {
        anchors.fill: parent
        visible: screen.narrow
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 12
        anchors.bottomMargin: composer.lift
        spacing: 8

        Behavior on anchors.bottomMargin { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

        // The title box.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 52
            radius: 14
            color: AppTheme.panel
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 12
                ToolButton {
                    objectName: "chat-back"
                    text: L10n.rightToLeft ? "\u2192" : "\u2190"
                    font.pixelSize: 20
                    Accessible.name: "Back"
                    onClicked: screen.back()
                }
                Label {
                    objectName: "chat-title"
                    Layout.fillWidth: true
                    text: screen.controller.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: AppTheme.titleMedium
                    color: AppTheme.onSurface
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Nothing said yet.
            ColumnLayout {
                objectName: "chat-empty"
                visible: messageList.count === 0
                anchors.centerIn: parent
                width: Math.min(parent.width - 24, 360)
                scale: Math.min(1, parent.height / Math.max(1, implicitHeight))
                spacing: 10
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 96
                    implicitHeight: 96
                    radius: 48
                    color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.12)
                    AssetGenImage {
                        anchors.centerIn: parent
                        width: 56
                        height: 56
                        asset: "assets/images/ptt/no_chat.png"
                        symbol: "\u{1F4AC}\uFE0E"
                    }
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "No messages yet"
                    font: AppTheme.titleMedium
                    color: AppTheme.onSurface
                }
                Label {
                    objectName: "chat-empty-subtitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: screen.controller.isPrivate ? "Say hello to start this private conversation."
                                                      : "Start the conversation or tap a prepared message below."
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurfaceVariant
                }
            }

            // Newest at the bottom; the list starts there.
            ListView {
                id: messageList
                objectName: "chat-messages"
                anchors.fill: parent
                clip: true
                spacing: 8
                verticalLayoutDirection: ListView.BottomToTop
                model: screen.controller.messages.length
                delegate: ChatScreenBubble {
                    required property int index
                    readonly property int row: screen.controller.messages.length - 1 - index
                    readonly property var message: screen.controller.messages[row] || ({})
                    width: messageList.width
                    objectName: "chat-message-" + row
                    rowIndex: row
                    mine: message.mine === true
                    name: message.name || ""
                    text: message.text || ""
                    reserved: message.reserved === true
                    notSent: message.notSent === true
                    onSendAgain: screen.controller.sendAgain(row)
                }
            }
        }

        // The prepared messages: one tap sends a ready-made text, the input keeps what was typed.
        PreparedMessagesBar {
            id: preparedRow
            objectName: "chat-prepared"
            Layout.fillWidth: true
            enabled: screen.controller.preparedEnabled
            messages: screen.controller.preparedMessages
            onPick: (message) => screen.controller.sendText(message.text)
        }

        // The input row.
        RowLayout {
            id: composer
            // Above the window's bottom chrome (the navigation bar) when it has one.
            readonly property double lift: (screen.responsive.usesBottomNavigation === true ? 96 : 8) + Responsive.bottomChromeOf(screen)
            Layout.fillWidth: true
            spacing: 8
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(input.implicitHeight, 48), input.font.pixelSize * 1.5 * 5 + 24)
                TextArea {
                    id: input
                    objectName: "chat-input"
                    placeholderText: "Type a message"
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    readOnly: screen.controller.inputReadOnly
                    onTextChanged: if (text !== screen.controller.composerText) screen.controller.composerText = text
                    // The controller clears it after a send; typing never breaks this link.
                    Connections {
                        target: screen.controller
                        function onComposerTextChanged() {
                            if (input.text !== screen.controller.composerText)
                                input.text = screen.controller.composerText
                        }
                    }
                    font: AppTheme.bodyLarge
                    background: Rectangle { radius: 16; color: AppTheme.inputFill; border.color: AppTheme.outlineVariant }
                    Keys.onReturnPressed: (event) => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                        } else {
                            event.accepted = true
                            screen.controller.sendMessage()
                        }
                    }
                    Keys.onEnterPressed: (event) => { event.accepted = true; screen.controller.sendMessage() }
                }
            }
            ChatSendButton {
                objectName: "chat-send"
                allowed: screen.controller.sendAllowed
                cooldownLeft: screen.controller.cooldownLeft
                cooldownOf: screen.controller.cooldownOf
                onSend: screen.controller.sendMessage()
            }
        }
    }
}
