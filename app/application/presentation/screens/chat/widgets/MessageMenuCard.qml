import QtQuick
import QtQuick.Controls
import Zelmor

// The message menu's actions, one line each; "Delete" under a divider in the error colour.
Rectangle {
    id: card
    objectName: "message-menu-card"
    // [{action, text, icon}] as the rules offer them.
    property var rows: []
    property real maxHeight: 10000
    signal chosen(int action)

    readonly property var icons: ({
        "chat": "\uD83D\uDCAC", "reply": "\u21A9", "copy": "\u2750", "forward": "\u21AA", "pin": "\uD83D\uDCCC",
        "pin-outline": "\u2316", "edit": "\u270E", "speak": "\uD83D\uDD0A", "save": "\u2B07", "smile": "\u263A",
        "ticks": "\u2713\u2713", "bin": "\uD83D\uDDD1"
    })
    readonly property real rowHeight: 44

    implicitWidth: 236
    implicitHeight: Math.min(maxHeight, list.contentHeight + 12)
    radius: 18
    color: AppTheme.dialogSurface
    border.color: AppTheme.border

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 6
        clip: true
        interactive: contentHeight > height
        model: card.rows
        delegate: Column {
            id: line
            required property var modelData
            required property int index
            readonly property bool danger: modelData.icon === "bin"
            width: list.width
            Rectangle {
                visible: line.danger
                width: parent.width
                height: 1
                color: AppTheme.border
            }
            AbstractButton {
                objectName: "menu-row-" + line.modelData.action
                width: parent.width
                height: card.rowHeight
                Accessible.name: line.modelData.text
                background: Rectangle { radius: 12; color: parent.hovered ? AppTheme.alpha(AppTheme.onSurface, 0.06) : "transparent" }
                contentItem: Row {
                    spacing: 12
                    leftPadding: 10
                    rightPadding: 10
                    Text {
                        width: 22
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: card.icons[line.modelData.icon] || ""
                        color: line.danger ? AppTheme.error : AppTheme.onSurfaceVariant
                        font.pixelSize: 17
                    }
                    Text {
                        width: parent.width - 22 - 12 - 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: line.modelData.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: line.danger ? AppTheme.error : AppTheme.onSurface
                        font: AppTheme.bodyLarge
                    }
                }
                onClicked: card.chosen(line.modelData.action)
            }
        }
    }
}
