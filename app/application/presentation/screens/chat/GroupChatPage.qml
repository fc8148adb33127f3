import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The page of one shared conversation: the header with the scope's badge, the title, the call
// for help and the search toggle; under it the search field while searching, then the thread, or
// the locked note when the account may neither read nor write here.
Item {
    id: screen
    objectName: "groupChatPage"

    // Opened by the router the page takes its inputs from the route's extra; embedded, the
    // creator sets them on the controller.
    property RoutePage page
    property GroupChatPageController controller: GroupChatPageController {
        objectName: "groupChatPageController"
        onScreen: screen.visible
    }
    readonly property color accent: controller.accent.valid ? controller.accent : AppTheme.primary

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; controller.goBack() }
    Keys.onBackPressed: (event) => { event.accepted = true; controller.goBack() }

    Component.onCompleted: {
        if (page && page.extra)
            controller.setInputs(page.extra)
        controller.start()
        if (controller.thread)
            body.setSource("ConversationThread.qml", { port: controller.thread })
    }

    Rectangle {
        anchors.fill: parent
        visible: !screen.controller.embedded
        color: AppTheme.pageBackground
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: screen.controller.embedded ? 0 : 8
        spacing: 0

        // The header, in a rounded panel.
        Rectangle {
            objectName: "group-chat-header"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.preferredHeight: 60
            radius: 16
            color: AppTheme.alpha(AppTheme.surfaceContainerHighest, AppTheme.dark ? 0.5 : 0.8)
            border.color: AppTheme.alpha(AppTheme.outlineVariant, 0.5)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                spacing: 6

                ToolButton {
                    objectName: "group-chat-back"
                    text: L10n.rightToLeft ? "\u2192" : "\u2190"
                    ToolTip.text: qsTr("Back")
                    ToolTip.visible: hovered
                    onClicked: screen.controller.goBack()
                }
                // The scope's badge: tinted and edged with the accent.
                Rectangle {
                    objectName: "group-chat-badge"
                    Layout.preferredWidth: 38
                    Layout.preferredHeight: 38
                    radius: 10
                    color: AppTheme.alpha(screen.accent, 0.16)
                    border.color: AppTheme.alpha(screen.accent, 0.7)
                    ChatGlyph {
                        anchors.centerIn: parent
                        name: screen.controller.badgeIcon
                        size: 22
                        color: screen.accent
                    }
                    TapHandler { onTapped: screen.controller.openWhatThisIs() }
                }
                // Title, "Live" and the subtitle; a tap opens the information page too.
                Item {
                    objectName: "group-chat-title-block"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        spacing: 2
                        Row {
                            width: parent.width
                            spacing: 6
                            Label {
                                objectName: "group-chat-title"
                                width: Math.min(implicitWidth, parent.width - (liveMark.visible ? liveMark.width + 6 : 0))
                                text: screen.controller.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 16
                                font.bold: true
                                color: AppTheme.onSurface
                            }
                            Row {
                                id: liveMark
                                objectName: "group-chat-live"
                                visible: screen.controller.live
                                spacing: 5
                                anchors.verticalCenter: parent.verticalCenter
                                LivePulse { colour: screen.accent; anchors.verticalCenter: parent.verticalCenter }
                                Label {
                                    text: qsTr("Live")
                                    font.pixelSize: 11
                                    font.weight: Font.Black
                                    color: screen.accent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        Label {
                            objectName: "group-chat-subtitle"
                            width: parent.width
                            visible: text.length > 0
                            text: screen.controller.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                    TapHandler { onTapped: screen.controller.openWhatThisIs() }
                }
                AskForHelpButton {
                    objectName: "group-chat-help"
                    onAsk: screen.controller.askForHelp()
                }
                ToolButton {
                    objectName: "group-chat-search"
                    text: screen.controller.searching ? "\u2715" : "\uD83D\uDD0D"
                    ToolTip.text: screen.controller.searching ? qsTr("Close search") : qsTr("Search messages")
                    ToolTip.visible: hovered
                    onClicked: screen.controller.toggleSearch()
                }
            }
        }

        InlineSearchField {
            id: searchField
            objectName: "group-chat-search-field"
            visible: screen.controller.searching
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.preferredHeight: visible ? implicitHeight : 0
            hintText: qsTr("Search messages")
            autofocus: true
            onChanged: (value) => screen.controller.query = value
            Connections {
                target: screen.controller
                function onSearchChanged() {
                    if (searchField.text !== screen.controller.query)
                        searchField.text = screen.controller.query
                }
            }
        }

        // The thread; the locked note when nothing may be read or written.
        Loader {
            id: body
            Connections {
                target: body.item
                function onProfileWanted(userId, name, avatarUrl) { screen.controller.openProfile(userId, name, avatarUrl) }
            }
            objectName: "group-chat-body"
            visible: screen.controller.thread !== null
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        ChatLocked {
            objectName: "group-chat-locked"
            visible: screen.controller.locked
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: L10n.text(screen.controller.lockedKey, L10n.revision)
        }
    }

    // The call for help asks first.
    Dialog {
        id: helpDialog
        objectName: "ask-for-help-sure"
        property var content: ({})
        property bool answered: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 360, 420)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: content.title || ""
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        contentItem: Label {
            text: (helpDialog.content.lines || []).join("\n\n")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            // On the dialog's own surface, not a box of another colour.
            background: Item { }
            Button {
                objectName: "ask-for-help-no"
                text: helpDialog.content.reject || ""
                flat: true
                onClicked: helpDialog.answer(false)
            }
            Button {
                objectName: "ask-for-help-yes"
                text: helpDialog.content.accept || ""
                highlighted: true
                fill: AppTheme.error
                ink: AppTheme.onPrimary
                onClicked: helpDialog.answer(true)
            }
        }
        function answer(yes) {
            if (answered)
                return
            answered = true
            close()
            screen.controller.answerHelp(yes)
        }
        onClosed: answer(false)
        Connections {
            target: screen.controller
            function onHelpQuestionAsked(content) {
                helpDialog.content = content
                helpDialog.answered = false
                helpDialog.open()
            }
        }
    }
}
