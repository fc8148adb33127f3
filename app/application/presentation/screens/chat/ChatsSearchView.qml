import QtQuick
import QtQuick.Controls
import Zelmor

// The chats tab while its field holds text: the people who match, then where the words were said.
Flickable {
    id: view
    objectName: "chats-search-view"
    property ChatScopesScreenController tab
    property PrivateConversationList list
    readonly property var people: list ? list.people : []
    clip: true
    contentHeight: column.implicitHeight + 16
    onMovementStarted: forceActiveFocus()

    Column {
        id: column
        width: view.width

        Repeater {
            model: view.list && view.list.findingPeople && view.people.length === 0 ? 3 : 0
            Item {
                objectName: "people-loading-row"
                width: view.width; height: 68
                Rectangle { x: 16; y: 10; width: 48; height: 48; radius: 24; color: AppTheme.alpha(AppTheme.onSurface, 0.08) }
                Rectangle { x: 76; y: 20; width: view.width * 0.4; height: 12; radius: 6; color: AppTheme.alpha(AppTheme.onSurface, 0.08) }
            }
        }
        Text {
            objectName: "people-none"
            visible: view.list && !view.list.findingPeople && view.people.length === 0
            width: view.width
            padding: 16
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: AppTheme.onSurfaceVariant
            text: qsTr("Nobody on this branch matches") + " \u201C" + (view.tab ? view.tab.query.trim() : "") + "\u201D."
        }
        Repeater {
            model: view.people
            Column {
                width: view.width
                ThinDivider { width: view.width; visible: index > 0 }
                Rectangle {
                    objectName: "person-row-" + modelData.userId
                    width: view.width
                    height: 68
                    color: view.list.wide && view.list.openKind === "private" && view.list.openPeer === modelData.userId
                           ? AppTheme.alpha(AppTheme.primary, 0.10) : "transparent"
                    TapHandler { onTapped: view.list.openThread(modelData.userId, modelData.displayName) }
                    PrivateAvatar {
                        id: face
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.displayName
                        avatarUrl: modelData.avatarUrl
                        online: modelData.online
                        radius: 24
                        userId: modelData.userId
                    }
                    Column {
                        anchors.left: face.right
                        anchors.leftMargin: 12
                        anchors.right: action.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            width: parent.width
                            text: modelData.displayName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.bold: true
                            font.pixelSize: 15
                            color: AppTheme.onSurface
                        }
                        Row {
                            width: parent.width
                            clip: true
                            UserHandle { visible: modelData.handle !== ""; handle: modelData.handle; textSize: 12 }
                            Text { visible: modelData.handle !== ""; text: "  \u00B7  "; color: AppTheme.onSurfaceVariant; font.pixelSize: 12 }
                            Text {
                                text: modelData.status
                                textFormat: Text.PlainText
                                color: modelData.online ? AppTheme.primary : AppTheme.onSurfaceVariant
                                font.pixelSize: 12
                            }
                        }
                    }
                    Row {
                        id: action
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text { objectName: "person-action"; text: modelData.action; font.bold: true; color: AppTheme.primary; font.pixelSize: 14 }
                        ChatGlyph { name: "chevron"; size: 14; color: AppTheme.primary }
                    }
                }
            }
        }
        ThinDivider { width: view.width }

        // Where the words were said, grouped by conversation, the words marked.
        FoundElsewhereSection {
            width: view.width
            height: implicitHeight
            interactive: false
            sections: view.tab ? view.tab.found : []
            running: view.tab ? view.tab.searching : false
            onOpened: (messageId) => view.tab.openWhereItWasSaid(messageId)
        }
    }
}
