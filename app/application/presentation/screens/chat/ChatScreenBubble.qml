import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One message of the channel chat screen: the user's own on the right in a tint of the primary
// colour, others' on the left on the panel colour. A reserved system name of somebody else gets
// an amber warning; the user's message that did not go out says so and offers to send it again.
Item {
    id: bubble
    property int rowIndex: 0
    property bool mine: false
    property string name
    property string text
    property bool reserved: false
    property bool notSent: false
    signal sendAgain()

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.left: bubble.mine ? undefined : parent.left
        anchors.right: bubble.mine ? parent.right : undefined
        width: Math.min(bubble.width * 0.78, Math.max(body.implicitWidth, heading.implicitWidth) + 28)
        spacing: 2

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: content.implicitHeight + 16
            // Opaque, so the small corner drawn over it does not show as a darker patch.
            color: bubble.mine ? Qt.tint(AppTheme.surface, Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18))
                               : Qt.tint(AppTheme.surface, AppTheme.panel)
            radius: 16
            // The small corner on the sender's side.
            Rectangle {
                width: 16
                height: 16
                color: parent.color
                visible: !bubble.notSent
                anchors.bottom: parent.bottom
                anchors.right: bubble.mine ? parent.right : undefined
                anchors.left: bubble.mine ? undefined : parent.left
                radius: 4
            }
            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: 8
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 2
                RowLayout {
                    id: heading
                    spacing: 4
                    Label {
                        objectName: "chat-message-name-" + bubble.rowIndex
                        text: bubble.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.maximumWidth: bubble.width * 0.6
                        font: AppTheme.labelMedium
                        color: AppTheme.primary
                    }
                    Label {
                        objectName: "chat-message-reserved-" + bubble.rowIndex
                        visible: bubble.reserved && !bubble.mine
                        text: "\u26A0\uFE0E"
                        color: "#ffb300"
                        font.pixelSize: 13
                        Accessible.name: "Reserved system name"
                    }
                }
                Label {
                    id: body
                    objectName: "chat-message-text-" + bubble.rowIndex
                    Layout.fillWidth: true
                    text: bubble.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurface
                }
            }
        }

        // Not sent: say so, and offer it again.
        RowLayout {
            visible: bubble.notSent
            Layout.alignment: Qt.AlignRight
            spacing: 6
            Label {
                objectName: "chat-message-not-sent-" + bubble.rowIndex
                text: "\u26A0\uFE0E Not sent"
                font: AppTheme.labelSmall
                color: AppTheme.error
            }
            Button {
                objectName: "chat-message-send-again-" + bubble.rowIndex
                flat: true
                text: "Send again"
                font: AppTheme.labelSmall
                onClicked: bubble.sendAgain()
            }
        }
    }
}
