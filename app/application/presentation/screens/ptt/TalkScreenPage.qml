import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The talk page: the talk views over TalkScreenController, with the controller's dialogs and
// reconnect card. Space talks while nothing else holds the keyboard focus (the controller's
// Space key sees every key first), so the views never take the focus by a click.
FocusScope {
    id: screen
    objectName: "talk-screen"

    property RoutePage page
    // The notices holder of the route; the home frame hands over its own.
    property var notices: page ? page.provided() : null
    property TalkScreenController controller: TalkScreenController {
        // The Space key talks only while the page shows (not under another tab or page).
        pageShown: screen.visible
        // Full-screen pages go over the frame and come back to it.
        onRouteRequested: (name) => AppRouter.push(name)
    }
    readonly property var dialogs: ({})

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    focus: true

    // The notices holder's due notices open the notices dialog over the page.
    Component.onCompleted: controller.useNotices(notices)

    PttTalkLayout {
        anchors.fill: parent
        port: screen.controller
        emergencyBanner: screen.controller.sosCalls.length > 0 ? banner : null
        chatsPanel: chatsPanel
        peoplePanel: peoplePanel
    }

    // The side panel's People screen: the talk screen's own actions, picking always allowed.
    Component {
        id: peoplePanel
        MembersDirectoryScreen {
            id: people
            hosted: true
            inView: true
            groupCallsAllowed: true
            messageAction: controller.allows("chat_private") ? function(person) { controller.messageInChat(person.id, person.name) } : null
            callAction: controller.allows("call_start") ? function(person) { sideLauncher.confirmAndCall(person.name, person.id) } : null
            groupCallAction: controller.allows("group_call") ? function(ids) { sideLauncher.confirmAndStartGroup(ids) } : null
            CallLauncher { id: sideLauncher }
        }
    }

    // The side panel shows the chats without counting as looking at them.
    Component {
        id: chatsPanel
        ChatScopesScreen {
            isTabSelected: visible && screen.visible
            countsAsViewing: false
        }
    }

    Component {
        id: banner
        EmergencyBanner { sosCalls: screen.controller.sosCalls }
    }

    // Dialogs asked for by the controller; each closes on its own id.
    Component {
        id: askDialog
        Dialog {
            id: dialog
            property int dialogId
            property string kind
            property var content: ({})
            property bool answered: false
            property bool closedByController: false
            readonly property bool forHelp: kind === "askForHelp"
            objectName: forHelp ? "ask-for-help-sure" : "talk-dialog-" + kind
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(parent ? parent.width - 32 : 360, 420)
            modal: true
            closePolicy: Popup.CloseOnEscape
            title: forHelp ? "" : content.title || ""
            header: Row {
                visible: dialog.forHelp
                height: visible ? implicitHeight : 0
                topPadding: 22
                leftPadding: 24
                spacing: 10
                ChatGlyph { name: "sos"; size: 24; color: AppTheme.error; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: dialog.content.title || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.bold: true
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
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
                text: dialog.content.lines ? dialog.content.lines.join("\n\n") : dialog.content.text || ""
            }
            footer: DialogButtonBox {
                background: Item { }
                Button {
                    objectName: dialog.kind === "swapChannels" ? "stay-on-this-channel"
                        : dialog.kind === "oneAtATime" ? "stay-on-the-call"
                        : dialog.forHelp ? "ask-for-help-no" : "dial-confirm-cancel"
                    flat: true
                    focusPolicy: Qt.NoFocus
                    text: dialog.content.reject || ""
                    onClicked: dialog.answer(false)
                }
                Button {
                    objectName: dialog.kind === "swapChannels" ? "swap-channels"
                        : dialog.kind === "oneAtATime" ? "join-the-channel"
                        : dialog.forHelp ? "ask-for-help-yes" : "dial-confirm-switch"
                    highlighted: true
                    Material.accent: dialog.forHelp ? AppTheme.error : AppTheme.primary
                    focusPolicy: Qt.NoFocus
                    text: dialog.content.accept || ""
                    onClicked: dialog.answer(true)
                }
            }
            function answer(accepted) {
                if (answered)
                    return
                answered = true
                screen.controller.answerDialog(dialogId, accepted)
                close()
            }
            onClosed: {
                if (!closedByController)
                    answer(false)
                destroy()
            }
        }
    }

    Component {
        id: reconnectDialog
        Popup {
            id: card
            property int dialogId
            property string kind
            property var content: ({})
            objectName: "talk-dialog-reconnect"
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            closePolicy: Popup.NoAutoClose
            Overlay.modal: Rectangle { color: AppTheme.scrim }
            enter: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
                NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: 180; easing.type: Easing.OutCubic }
            }
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            background: Rectangle { radius: 16; color: AppTheme.dialogSurface; border.color: AppTheme.border }
            contentItem: RowLayout {
                objectName: "talk-reconnect-card"
                spacing: 14
                BusyIndicator { Layout.preferredWidth: 28; Layout.preferredHeight: 28; running: true }
                ColumnLayout {
                    spacing: 2
                    Label { objectName: "talk-reconnect-title"; text: card.content.title || ""; textFormat: Text.PlainText; font: AppTheme.titleSmall; color: AppTheme.onSurface }
                    Label { text: card.content.text || ""; textFormat: Text.PlainText; color: AppTheme.onSurfaceVariant }
                }
            }
            property bool closedByController: false
            onClosed: {
                if (!closedByController)
                    screen.controller.answerDialog(dialogId, false)
                destroy()
            }
        }
    }

    // The ask-somebody sheet; the controller waits for it to close.
    Component {
        id: askSomebodySheet
        PutSomebodyOnTheChannel {
            property int dialogId
            property string kind
            property var content: ({})
            property bool closedByController: false
            channelName: content.channelName || ""
            onClosed: {
                if (!closedByController)
                    screen.controller.answerDialog(dialogId, false)
                destroy()
            }
        }
    }

    // The due notices, one after another; only the dialog's own controls close it.
    Component {
        id: noticesPopup
        Popup {
            id: notices
            property int dialogId
            property string kind
            property var content: ({})
            property bool closedByController: false
            property bool answered: false
            objectName: "talk-dialog-notices"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(parent ? parent.width - 32 : 380, 420)
            modal: true
            closePolicy: Popup.NoAutoClose
            padding: 0
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            background: Item { }
            // A popup lives in the window's overlay, outside the page's direction.
            contentItem: NoticesDialog {
                LayoutMirroring.enabled: L10n.rightToLeft
                LayoutMirroring.childrenInherit: true
                controller: screen.controller.noticesDialog
                onClosed: notices.close()
            }
            onClosed: {
                if (!answered && !closedByController) {
                    answered = true
                    screen.controller.answerDialog(dialogId, true)
                }
                destroy()
            }
        }
    }

    Connections {
        target: screen.controller
        function onDialogOpened(id, kind, content) {
            const component = kind === "reconnect" ? reconnectDialog
                : kind === "notices" ? noticesPopup
                : kind === "askSomebodyOn" ? askSomebodySheet
                : askDialog
            const dialog = component.createObject(screen, { dialogId: id, kind: kind, content: content })
            if (!dialog) {
                screen.controller.answerDialog(id, false)
                return
            }
            screen.dialogs[id] = dialog
            dialog.open()
        }
        function onDialogClosed(id) {
            const dialog = screen.dialogs[id]
            delete screen.dialogs[id]
            if (!dialog)
                return
            dialog.closedByController = true
            dialog.close()
        }
    }
}
