import QtQuick
import QtQuick.Controls
import Zelmor

// The line over the thread that offers the server's matches further back than the thread holds.
ItemDelegate {
    id: line
    objectName: "further-back-line"
    property string words
    implicitHeight: 40
    padding: 0
    // Opaque: the list scrolls under it.
    background: Rectangle {
        color: AppTheme.pageBackground
        Rectangle { anchors.fill: parent; color: AppTheme.alpha(AppTheme.primary, AppTheme.dark ? 0.16 : 0.10) }
    }
    contentItem: Item {
        ChatGlyph {
            id: clock
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "history"
            size: 16
            color: AppTheme.primary
        }
        Text {
            objectName: "further-back-words"
            anchors.left: clock.right
            anchors.leftMargin: 10
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: line.words
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.primary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        ChatGlyph {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron"
            size: 18
            color: AppTheme.primary
            rotation: L10n.rightToLeft ? 180 : 0
        }
    }
}
