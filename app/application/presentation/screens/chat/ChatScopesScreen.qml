import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The chats tab: the search field over the conversation list (group rows, then private
// conversations), the search view of people and messages while the field holds text, and the
// open conversation beside the list (wide), in its place (narrow in a wide window) or pushed.
Item {
    id: screen
    objectName: "chatScopesScreen"

    // Set when the screen is a route's page of its own; a tab of the home frame has none.
    property RoutePage page
    // On screen: the selected tab, the page, or the side panel while it shows.
    property bool isTabSelected: visible
    // The talk page's side panel is shown without counting as looking at the chats.
    property bool countsAsViewing: true
    readonly property real windowWidth: Window.window ? Window.window.width : width

    property ChatScopesScreenController controller: ChatScopesScreenController {
        objectName: "chatScopesController"
        isTabSelected: screen.isTabSelected
        countsAsViewing: screen.countsAsViewing
    }
    readonly property PrivateConversationList list: PrivateConversationList {
        objectName: "privateConversationList"
        tab: screen.controller
        width: body.width
        windowWidth: screen.windowWidth
    }
    readonly property bool searchView: screen.controller.query.trim().length > 0

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        visible: screen.page !== null
        color: AppTheme.pageBackground
    }

    // What is not shown is not made: the tab's first frame is the list alone.
    Loader {
        anchors.fill: parent
        active: !screen.controller.chatAllowed
        sourceComponent: ChatLocked {
            objectName: "chats-locked"
            text: L10n.text(screen.controller.lockedKey, L10n.revision)
        }
    }

    Connections {
        target: screen.controller
        function onSearchFocusWanted() { searchField.focusInput() }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: screen.page ? 8 : 0
        visible: screen.controller.chatAllowed
        spacing: 0

        InlineSearchField {
            id: searchField
            objectName: "chats-search"
            Layout.fillWidth: true
            Layout.margins: 8
            hintText: qsTr("Search people and messages")
            onChanged: (text) => screen.controller.searchFor(text)
            function focusInput() {
                const input = searchField.children.length ? findInput(searchField) : null
                if (input)
                    input.forceActiveFocus()
            }
            function findInput(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "searchInput")
                        return child
                    const found = findInput(child)
                    if (found)
                        return found
                }
                return null
            }
        }

        Item {
            id: body
            objectName: "chats-body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool wide: screen.list.wide
            readonly property bool inPlace: !wide && screen.list.openKind !== ""
            // Placed by x, which mirroring leaves alone: right to left, the list stands at the right.
            readonly property bool rightToLeft: L10n.rightToLeft

            Item {
                id: mainView
                objectName: "chats-main"
                // The row pieces place themselves left to right.
                LayoutMirroring.enabled: false
                LayoutMirroring.childrenInherit: true
                visible: !body.inPlace
                x: body.wide && body.rightToLeft ? body.width - 340 : 0
                width: body.wide ? 340 : body.width
                height: body.height

                ChatsListView {
                    anchors.fill: parent
                    visible: !screen.searchView
                    tab: screen.controller
                    list: screen.list
                    onMenuWanted: (conversation) => screen.showMenu(conversation)
                }
                Loader {
                    anchors.fill: parent
                    active: screen.searchView
                    sourceComponent: ChatsSearchView {
                        tab: screen.controller
                        list: screen.list
                    }
                }
            }
            Rectangle {
                visible: body.wide
                x: body.rightToLeft ? body.width - 341 : 340
                width: 1
                height: body.height
                color: AppTheme.alpha(AppTheme.outline, 0.25)
            }
            Item {
                id: pane
                objectName: "chats-pane"
                visible: body.wide || body.inPlace
                x: body.wide && !body.rightToLeft ? 341 : 0
                width: body.wide ? body.width - 341 : body.width
                height: body.height

                Loader {
                    anchors.fill: parent
                    active: body.wide && screen.list.openKind === ""
                    sourceComponent: CenteredNote {
                        objectName: "chats-pick-a-conversation"
                        icon: "forum"
                        title: qsTr("Your messages")
                        message: qsTr("Pick a conversation to read it here.")
                    }
                }
                // A new identity makes a new page, so every conversation opens fresh.
                Loader {
                    id: openPage
                    objectName: "chats-open-page"
                    anchors.fill: parent
                    property string identity: ""
                    function refresh() {
                        const wanted = screen.list.openIdentity
                        if (wanted === identity)
                            return
                        identity = wanted
                        source = ""
                        if (wanted === "")
                            return
                        const inputs = screen.list.openInputs
                        const props = {}
                        // The row's look words are the list's; the pages take the rest.
                        for (const key in inputs)
                            if (key !== "iconWord" && key !== "colourWord")
                                props["controller." + key] = inputs[key]
                        props["objectName"] = wanted
                        props["controller.onOpenProfile"] = function(userId, name, avatarUrl) { screen.controller.openProfile(userId, name, avatarUrl || "") }
                        if (!body.wide)
                            props["controller.onBack"] = function() { screen.list.closeOpen() }
                        if (screen.list.openKind === "private")
                            props["controller.onConversationsChanged"] = function() { screen.list.load() }
                        setSource(screen.list.openKind === "group" ? "GroupChatPage.qml" : "PrivateChatPage.qml", props)
                    }
                    Connections {
                        target: screen.list
                        function onOpenChanged() { openPage.refresh() }
                        function onLayoutChanged() { openPage.refresh() }
                    }
                }
            }
        }
    }

    // The pop-ups are made at their first use and kept: none of them shows in the first frame.
    function showMenu(conversation) {
        menuLoader.active = true
        menuLoader.item.conversation = conversation
        menuLoader.item.open()
    }
    function askToDelete(conversation) {
        deleteLoader.active = true
        deleteLoader.item.conversation = conversation
        deleteLoader.item.open()
    }
    function callPerson(name, userId) {
        launcherLoader.active = true
        launcherLoader.item.confirmAndCall(name, userId)
    }

    // What to do with one private conversation: pin or unpin, and delete when allowed.
    Loader {
        id: menuLoader
        active: false
        sourceComponent: AdaptiveModal {
            id: conversationMenu
            objectName: "conversation-menu"
            property var conversation: ({})
            maxWidth: 420
            contentComponent: Column {
                width: conversationMenu.width
                topPadding: 16
                bottomPadding: 16
                Text {
                    x: 20
                    width: parent.width - 40
                    text: conversationMenu.conversation.displayName || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    font.bold: true
                    color: AppTheme.onSurface
                    bottomPadding: 8
                }
                ConversationMenuRow {
                    objectName: "conversation-pin"
                    glyph: "pin"; glyphOpacity: conversationMenu.conversation.pinned ? 0.5 : 1
                    title: conversationMenu.conversation.pinned ? qsTr("Unpin") : qsTr("Pin to the top")
                    subtitle: conversationMenu.conversation.pinned ? qsTr("It goes back among the rest") : qsTr("It stays at the top of your list")
                    onClicked: conversationMenu.finish("pin")
                }
                ConversationMenuRow {
                    objectName: "conversation-delete"
                    visible: screen.list.mayDelete
                    glyph: "close"
                    title: qsTr("Delete chat")
                    subtitle: qsTr("It leaves your list")
                    accent: AppTheme.error
                    onClicked: conversationMenu.finish("delete")
                }
            }
            onFinished: (value) => {
                const c = conversationMenu.conversation
                if (value === "pin")
                    screen.list.pin(c.userId, !c.pinned)
                else if (value === "delete")
                    screen.askToDelete(c)
            }
        }
    }

    Loader {
        id: deleteLoader
        active: false
        sourceComponent: Dialog {
            id: deleteDialog
            objectName: "conversation-delete-dialog"
            property var conversation: ({})
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(420, parent ? parent.width - 48 : 420)
            modal: true
            title: qsTr("Delete chat with ") + (conversation.displayName || "")
            // Popups live in the window's overlay, outside the page's theme and direction: each part
            // mirrors itself, and the texts align to their start (left, or right in Persian).
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            header: Text {
                objectName: "conversation-delete-title"
                LayoutMirroring.enabled: L10n.rightToLeft
                text: deleteDialog.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                padding: 24
                bottomPadding: 0
                font: AppTheme.titleLarge
                color: AppTheme.onSurface
            }
            contentItem: Text {
                objectName: "conversation-delete-question"
                LayoutMirroring.enabled: L10n.rightToLeft
                text: screen.list.deleteQuestion()
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.onSurfaceVariant
            }
            background: Rectangle { color: AppTheme.dialogSurface; radius: 24; border.color: AppTheme.border }
            footer: Flow {
                LayoutMirroring.enabled: L10n.rightToLeft
                layoutDirection: Qt.RightToLeft
                spacing: 8
                padding: 16
                Button {
                    objectName: "conversation-delete-for-both"
                    visible: screen.list.mayDeleteForBoth
                    text: qsTr("Delete for both of us")
                    highlighted: true
                    // It empties their side too: red, as the other answers that delete.
                    fill: AppTheme.error
                    ink: AppTheme.onPrimary
                    onClicked: { deleteDialog.close(); screen.list.deleteConversation(deleteDialog.conversation.userId, "both") }
                }
                Button {
                    objectName: "conversation-delete-for-me"
                    visible: screen.list.mayDeleteForMe
                    text: qsTr("Delete for me")
                    flat: true
                    onClicked: { deleteDialog.close(); screen.list.deleteConversation(deleteDialog.conversation.userId, "me") }
                }
                Button {
                    objectName: "conversation-delete-cancel"
                    text: qsTr("Cancel")
                    flat: true
                    onClicked: deleteDialog.close()
                }
            }
        }
    }
    // A person's profile over the tab; "Message" opens the conversation with them, "Call" asks
    // through the launcher.
    Loader {
        id: profileLoader
        active: false
        sourceComponent: PublicProfile { }
    }
    Loader {
        id: launcherLoader
        active: false
        sourceComponent: CallLauncher { }
    }
    Connections {
        target: screen.controller
        function onProfileWanted(userId, name, avatarUrl, mayMessage, mayCall) {
            profileLoader.active = true
            profileLoader.item.open(userId, avatarUrl,
                mayCall ? function() { screen.callPerson(name, userId) } : null,
                mayMessage ? function() { screen.controller.messagePrivately(userId, name) } : null)
        }
    }
}
