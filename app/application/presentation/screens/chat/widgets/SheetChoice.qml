import QtQuick
import QtQuick.Controls
import Zelmor

// One choice row of a sheet: a tinted square with the icon, the title and a subtitle when not blank.
ItemDelegate {
    id: choice
    property string glyph
    property string title
    property string subtitle
    property color accent: AppTheme.primary
    width: parent ? parent.width : 0
    height: Math.max(56, words.implicitHeight + 16)

    contentItem: Item {
        Rectangle {
            id: square
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 13
            color: Qt.rgba(choice.accent.r, choice.accent.g, choice.accent.b, 0.16)
            Text { anchors.centerIn: parent; text: choice.glyph; color: choice.accent; font.pixelSize: 21 }
        }
        Column {
            id: words
            anchors.verticalCenter: parent.verticalCenter
            x: square.width + 14
            width: parent.width - x
            Text { width: parent.width; text: choice.title; textFormat: Text.PlainText; color: AppTheme.onSurface; font.pixelSize: 15; font.weight: Font.DemiBold; elide: Text.ElideRight }
            Text {
                visible: choice.subtitle.trim() !== ""
                width: parent.width
                text: choice.subtitle
                textFormat: Text.PlainText
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
    }
}
