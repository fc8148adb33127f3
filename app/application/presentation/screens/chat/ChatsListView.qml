import QtQuick
import QtQuick.Controls
import Zelmor

// The chats tab's list: the group rows, a divider, then the private section (loading rows, the
// failed note, the empty note or the conversations). Pulling it down reloads.
ListView {
    id: view
    objectName: "chats-list"
    property ChatScopesScreenController tab
    property PrivateConversationList list
    signal menuWanted(var conversation)
    readonly property bool showPrivate: tab && tab.privateAllowed
    readonly property bool hasRows: list && list.conversationCount > 0
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    // A reload changes the rows in place, so the tiles, the place and the scroll stay.
    model: showPrivate ? list.conversations : null
    onDragEnded: if (contentY < originY - 64 && list) list.load()

    header: Column {
        width: view.width
        Repeater {
            model: view.tab ? view.tab.groups : []
            GroupChatTile {
                objectName: "group-row-" + modelData.scope + "-" + (modelData.groupId || 0)
                width: view.width
                chat: modelData
                waiting: view.tab.unread[modelData.scope] || 0
                selected: view.list.wide && view.list.openKind === "group"
                          && view.list.openInputs.scope === modelData.scope
                          && (modelData.scope !== "group" || view.list.openInputs.groupId === modelData.groupId)
                onTapped: view.list.openGroup(index)
            }
        }
        ThinDivider { width: view.width; visible: view.showPrivate && view.tab.groups.length > 0 }
        // Loading: four quiet rows.
        Repeater {
            model: view.showPrivate && view.list.loading && !view.hasRows ? 4 : 0
            Item {
                objectName: "private-loading-row"
                width: view.width; height: 76
                Rectangle { x: 16; y: 12; width: 52; height: 52; radius: 26; color: AppTheme.alpha(AppTheme.onSurface, 0.08) }
                Rectangle { x: 80; y: 22; width: view.width * 0.4; height: 12; radius: 6; color: AppTheme.alpha(AppTheme.onSurface, 0.08) }
                Rectangle { x: 80; y: 44; width: view.width * 0.6; height: 10; radius: 5; color: AppTheme.alpha(AppTheme.onSurface, 0.06) }
            }
        }
        // The notes are made only while they show: a list with rows has neither.
        Loader {
            active: view.showPrivate && !view.list.loading && view.list.failed && !view.hasRows
            width: view.width
            height: active ? 260 : 0
            sourceComponent: CenteredNote {
                objectName: "private-failed"
                icon: "wifi-off"
                title: qsTr("Could not load your conversations")
                message: qsTr("Check your connection and try again.")
                actionLabel: qsTr("Try again")
                onAction: view.list.load()
            }
        }
        Loader {
            active: view.showPrivate && !view.list.loading && !view.list.failed && !view.hasRows
            width: view.width
            height: active ? Math.max(320, view.height - y) : 0
            sourceComponent: EmptyPrivate {
                onStart: view.tab.startPrivateChat()
            }
        }
    }
    delegate: ConversationTile {
        objectName: "conversation-row-" + model.userId
        width: view.width
        conversation: model.conversation
        avatarUrl: conversation.avatarUrl || ""
        selected: view.list.wide && view.list.openPeer === conversation.userId && view.list.openKind === "private"
        onTapped: view.list.openThread(conversation.userId, conversation.displayName)
        onMenu: view.menuWanted(conversation)
    }
}
