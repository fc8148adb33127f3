import QtQuick
import QtQuick.Controls
import Zelmor

// One row of the conversation menu: the icon, the title and what it does.
ItemDelegate {
    id: row
    property string glyph
    property real glyphOpacity: 1
    property string title
    property string subtitle
    property color accent: AppTheme.onSurface
    width: parent ? parent.width : 0
    height: 60
    contentItem: Row {
        spacing: 14
        leftPadding: 8
        ChatGlyph { anchors.verticalCenter: parent.verticalCenter; name: row.glyph; size: 22; color: row.accent; opacity: row.glyphOpacity }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Text { text: row.title; textFormat: Text.PlainText; color: row.accent; font.pixelSize: 15; font.weight: Font.DemiBold }
            Text { text: row.subtitle; textFormat: Text.PlainText; color: AppTheme.onSurfaceVariant; font.pixelSize: 13 }
        }
    }
}
