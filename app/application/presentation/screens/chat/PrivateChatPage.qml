import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One one-to-one conversation: the header with the person's picture, name and presence, the
// call for help and the chat menu (or the search's close); under it the search field while
// searching, then the thread.
Item {
    id: screen
    objectName: "privateChatPage"

    // Opened by the router the page takes its inputs from the route's extra; embedded, the
    // creator sets them on the controller.
    property RoutePage page
    property PrivateChatPageController controller: PrivateChatPageController {
        objectName: "privateChatPageController"
        onScreen: screen.visible
        onTheirProfileWanted: (userId, address, withCall) => {
            const name = screen.controller.displayName
            profile.open(userId, address, withCall ? () => launcher.confirmAndCall(name, userId) : null, null)
        }
        onReportWanted: (card) => {
            if (card.userId === undefined) {
                reportSheet.open()
                return
            }
            safety.userId = card.userId
            safety.name = card.name
            safety.canBlock = card.canBlock
            safety.refusedBecause = card.refusedBecause || "neither"
            safety.open()
        }
        onClearQuestionAsked: (content) => {
            clearDialog.content = content
            clearDialog.answered = false
            clearDialog.open()
        }
        onHelpQuestionAsked: (content) => {
            helpDialog.content = content
            helpDialog.answered = false
            helpDialog.open()
        }
    }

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

        Rectangle {
            objectName: "private-chat-header"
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
                    objectName: "private-chat-back"
                    visible: screen.controller.hasBack
                    text: L10n.rightToLeft ? "\u2192" : "\u2190"
                    ToolTip.text: qsTr("Back")
                    ToolTip.visible: hovered
                    onClicked: screen.controller.goBack()
                }
                Item { visible: !screen.controller.hasBack; Layout.preferredWidth: 6 }
                PrivateAvatar {
                    objectName: "private-chat-avatar"
                    name: screen.controller.displayName
                    avatarUrl: screen.controller.pictureAddress
                    online: screen.controller.online
                    radius: 17
                    userId: screen.controller.userId
                    TapHandler { onTapped: screen.controller.openTheirProfile() }
                }
                Item {
                    objectName: "private-chat-title-block"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        spacing: 2
                        Label {
                            objectName: "private-chat-name"
                            width: parent.width
                            text: screen.controller.displayName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            font.bold: true
                            color: AppTheme.onSurface
                        }
                        Row {
                            objectName: "private-chat-presence"
                            visible: screen.controller.hasCard
                            spacing: 5
                            Rectangle {
                                visible: screen.controller.online
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: "#39D98A"
                            }
                            Label {
                                text: screen.controller.presence
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: screen.controller.online ? "#39D98A" : AppTheme.onSurfaceVariant
                            }
                        }
                    }
                    TapHandler { onTapped: screen.controller.openTheirProfile() }
                }
                ToolButton {
                    objectName: "private-chat-close-search"
                    visible: screen.controller.searching
                    text: "\u2715"
                    ToolTip.text: qsTr("Close search")
                    ToolTip.visible: hovered
                    onClicked: screen.controller.closeSearch()
                }
                AskForHelpButton {
                    objectName: "private-chat-help"
                    visible: !screen.controller.searching
                    onAsk: screen.controller.askForHelp()
                }
                ToolButton {
                    objectName: "private-chat-more"
                    visible: !screen.controller.searching
                    text: "\u22EE"
                    ToolTip.text: qsTr("More")
                    ToolTip.visible: hovered
                    onClicked: menu.open()
                }
            }
        }

        InlineSearchField {
            id: searchField
            objectName: "private-chat-search-field"
            visible: screen.controller.searching
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.preferredHeight: visible ? implicitHeight : 0
            hintText: qsTr("Search in this chat")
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

        Loader {
            id: body
            objectName: "private-chat-body"
            Connections {
                target: body.item
                function onProfileWanted(userId, name, avatarUrl) { screen.controller.openProfile(userId, name, avatarUrl) }
            }
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    // The chat menu.
    AdaptiveModal {
        id: menu
        objectName: "private-chat-menu"
        maxWidth: 420
        contentComponent: Component {
            Column {
                width: menu.width
                topPadding: 8
                bottomPadding: 8
                Repeater {
                    model: screen.controller.menu
                    delegate: Loader {
                        required property var modelData
                        width: parent.width
                        sourceComponent: modelData.key === "divider" ? divider : choice
                        Component {
                            id: divider
                            Rectangle { objectName: "private-chat-menu-divider"; height: 1; color: AppTheme.alpha(AppTheme.outlineVariant, 0.6) }
                        }
                        Component {
                            id: choice
                            ItemDelegate {
                                objectName: "private-chat-menu-" + modelData.key
                                contentItem: Column {
                                    spacing: 2
                                    Label {
                                        text: modelData.title
                                        font.pixelSize: 15
                                        color: modelData.danger ? AppTheme.error : AppTheme.onSurface
                                    }
                                    Label {
                                        visible: modelData.subtitle.length > 0
                                        text: modelData.subtitle
                                        font.pixelSize: 12
                                        color: AppTheme.onSurfaceVariant
                                    }
                                }
                                onClicked: {
                                    const key = modelData.key
                                    menu.finish(key)
                                    screen.controller.choose(key)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Clearing asks first.
    Dialog {
        id: clearDialog
        objectName: "private-chat-clear-sure"
        property var content: ({})
        property bool answered: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 360, 420)
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: content.title || ""
        // Popups live in the window's overlay, outside the page's theme.
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        background: Rectangle { radius: 20; color: AppTheme.dialogSurface; border.color: AppTheme.border }
        contentItem: Label {
            text: clearDialog.content.text || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            background: Item { }
            Button {
                objectName: "private-chat-clear-no"
                text: qsTr("Cancel")
                flat: true
                onClicked: clearDialog.answer(false)
            }
            Button {
                objectName: "private-chat-clear-yes"
                text: clearDialog.content.accept || ""
                highlighted: true
                fill: AppTheme.error
                ink: AppTheme.onPrimary
                onClicked: clearDialog.answer(true)
            }
        }
        function answer(yes) {
            if (answered)
                return
            answered = true
            close()
            screen.controller.answerClear(yes)
        }
        onClosed: answer(false)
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
        // Popups live in the window's overlay, outside the page's theme.
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        background: Rectangle { radius: 20; color: AppTheme.dialogSurface; border.color: AppTheme.border }
        contentItem: Label {
            text: (helpDialog.content.lines || []).join("\n\n")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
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
    }

    ChatSafetySheet {
        id: safety
        onBlocked: screen.controller.blockedBySheet()
    }
    // Without a card: the general report of a conversation, as a sheet that may take the height.
    Popup {
        id: reportSheet
        objectName: "private-chat-report-sheet"
        parent: Overlay.overlay
        modal: true
        padding: 0
        width: parent ? parent.width : 0
        height: reportContent.item ? Math.min(reportContent.item.implicitHeight, parent.height) : 0
        y: parent ? parent.height - height : 0
        background: Item {}
        contentItem: Loader {
            id: reportContent
            active: reportSheet.visible
            sourceComponent: ReportComposerSheet {
                initialKind: "conversation"
                onDone: reportSheet.close()
            }
        }
    }
    PublicProfile { id: profile }
    CallLauncher { id: launcher }
}
