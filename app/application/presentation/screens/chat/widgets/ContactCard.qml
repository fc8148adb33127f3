import QtQuick
import QtQuick.Controls
import Zelmor

// A colleague's card in a bubble; a tap anywhere opens their profile.
AbstractButton {
    id: card
    property string name
    property color ink: AppTheme.onSurface
    property real textSize: 15
    signal openAsked()

    implicitWidth: 240
    implicitHeight: 56
    padding: 10
    Accessible.name: name + ". Open their profile"
    onClicked: card.openAsked()
    background: Rectangle {
        radius: 12
        color: AppTheme.panelColorOf(AppTheme.dark, 0.34, 0.9)
        border.color: AppTheme.border
    }
    contentItem: Item {
        Rectangle {
            id: circle
            anchors.verticalCenter: parent.verticalCenter
            width: 36; height: 36; radius: 18
            color: AppTheme.alpha(AppTheme.primary, 0.16)
            Text {
                objectName: "contact-card-initial"
                anchors.centerIn: parent
                text: AttachmentRules.initialOf(card.name)
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.weight: Font.ExtraBold
                font.pixelSize: 16
            }
        }
        Column {
            anchors { left: circle.right; leftMargin: 10; right: chevron.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
            Text {
                objectName: "contact-card-name"
                width: parent.width
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: card.ink
                font.pixelSize: card.textSize
                font.bold: true
            }
            Text { text: "Open their profile"; color: AppTheme.primary; font.pointSize: 11.5 * 0.75; font.bold: true }
        }
        ChatGlyph {
            id: chevron
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            name: "chevron"
            size: 18
            color: AppTheme.primary
        }
    }
}
