import QtQuick
import Zelmor

// One group conversation in the chats list: its badge, title and subtitle, "Live" for the
// channel chat, and how many messages wait.
Rectangle {
    id: tile
    // {scope, title, subtitle, canRead, canSend, groupId, iconWord, colourWord, live}
    property var chat: ({})
    property int waiting: 0
    property bool selected: false
    signal tapped()
    readonly property var look: ChatWords.groupLook(chat.scope || "group", chat.iconWord || "", chat.colourWord || "", AppTheme.primary)
    readonly property bool live: !!chat.live
    implicitHeight: 72
    color: selected ? AppTheme.alpha(AppTheme.primary, 0.10) : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: (chat.title || "") + (live ? ", live" : "") + (waiting >= 1 ? ", " + waiting + " waiting" : "")
    TapHandler { onTapped: tile.tapped() }
    Rectangle {
        id: badge
        objectName: "group-tile-badge"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 52; height: 52; radius: 14
        color: AppTheme.alpha(tile.look.colour, 0.14)
        border.color: tile.look.colour
        border.width: 1
        ChatGlyph { anchors.centerIn: parent; name: tile.look.icon; size: 24; color: tile.look.colour }
        LivePulse { visible: tile.live; colour: tile.look.colour; x: parent.width - width + 3; y: -3 }
    }
    Column {
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: count.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Row {
            width: parent.width
            spacing: 6
            Text {
                objectName: "group-tile-title"
                width: Math.min(implicitWidth, parent.width - (livePill.visible ? livePill.width + 6 : 0))
                text: tile.chat.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.onSurface
                font.bold: true
                font.pixelSize: 15
            }
            Rectangle {
                id: livePill
                visible: tile.live
                width: liveWord.implicitWidth + 12; height: 18; radius: 9
                color: AppTheme.alpha(tile.look.colour, 0.18)
                Text { id: liveWord; anchors.centerIn: parent; text: "Live"; color: tile.look.colour; font.pixelSize: 11; font.bold: true }
            }
        }
        Text {
            width: parent.width
            text: tile.chat.subtitle || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
        }
    }
    Rectangle {
        id: count
        objectName: "group-tile-waiting"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        visible: tile.waiting > 0
        width: visible ? Math.max(22, waitingWord.implicitWidth + 12) : 0
        height: 22; radius: 11
        color: AppTheme.error
        Text { id: waitingWord; anchors.centerIn: parent; text: ChatWords.countPill(tile.waiting); color: "white"; font.pixelSize: 12; font.bold: true }
    }
}
