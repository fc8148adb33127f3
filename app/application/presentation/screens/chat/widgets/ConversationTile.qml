import QtQuick
import Zelmor

// One private conversation in the chats list: the person, the last message with its time and
// ticks, the pin and the unread count.
Rectangle {
    id: tile
    // {userId, displayName, lastMessage, lastMessageAt, lastMessageFromMe, lastMessageHasImage,
    //  lastMessageRead, unread, online, pinned}
    property var conversation: ({})
    property string avatarUrl: ""
    property bool selected: false
    signal tapped()
    signal menu()
    readonly property bool unread: (conversation.unread || 0) > 0
    implicitHeight: 76
    color: selected ? AppTheme.alpha(AppTheme.primary, 0.10) : "transparent"
    TapHandler { acceptedButtons: Qt.LeftButton; onTapped: tile.tapped(); onLongPressed: tile.menu() }
    TapHandler { acceptedButtons: Qt.RightButton; onTapped: tile.menu() }
    PrivateAvatar {
        id: avatar
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: tile.conversation.displayName || ""
        avatarUrl: tile.avatarUrl
        online: !!tile.conversation.online
        radius: 26
        userId: tile.conversation.userId || 0
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Item {
            width: parent.width
            height: name.implicitHeight
            Text {
                id: name
                width: Math.min(implicitWidth, parent.width - time.width - (pin.visible ? pin.width + 4 : 0) - 8)
                text: tile.conversation.displayName || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.onSurface
                font.bold: true
                font.pixelSize: 15
            }
            ChatGlyph { id: pin; visible: !!tile.conversation.pinned; anchors.left: name.right; anchors.leftMargin: 4; name: "pin"; size: 14; color: AppTheme.onSurfaceVariant }
            Text {
                id: time
                objectName: "conversation-time"
                anchors.right: parent.right
                text: tile.conversation.lastMessageAt ? ChatWords.rowTime(tile.conversation.lastMessageAt) : ""
                color: tile.unread ? AppTheme.primary : AppTheme.onSurfaceVariant
                font.bold: tile.unread
                font.pixelSize: 12
            }
        }
        Item {
            width: parent.width
            height: preview.implicitHeight
            ChatGlyph {
                id: tick
                visible: !!tile.conversation.lastMessageFromMe
                width: visible ? 18 : 0
                name: tile.conversation.lastMessageRead ? "double-check" : "check"
                size: 13
                color: tile.conversation.lastMessageRead ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
            Text {
                id: preview
                objectName: "conversation-preview"
                anchors.left: tick.right
                anchors.right: count.left
                anchors.rightMargin: 6
                text: ChatWords.conversationPreview(tile.conversation.lastMessage || "", !!tile.conversation.lastMessageHasImage,
                                                    !!tile.conversation.lastMessageFromMe)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: tile.unread ? AppTheme.onSurface : AppTheme.onSurfaceVariant
                font.pixelSize: 13
            }
            Rectangle {
                id: count
                anchors.right: parent.right
                visible: tile.unread
                width: visible ? Math.max(20, unreadWord.implicitWidth + 10) : 0
                height: 20; radius: 10
                color: AppTheme.primary
                Text { id: unreadWord; anchors.centerIn: parent; text: ChatWords.countPill(tile.conversation.unread || 0); color: AppTheme.onPrimary; font.pixelSize: 11; font.bold: true }
            }
        }
    }
}
