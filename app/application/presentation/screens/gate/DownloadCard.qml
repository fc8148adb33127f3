import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// A full-width tappable card for one download source.
ItemDelegate {
    id: card
    property string title
    property string subtitle
    property string glyph
    property bool watch: false

    implicitHeight: Math.max(72, content.implicitHeight + 24)
    padding: 12
    background: Rectangle {
        radius: AppTheme.radius
        color: card.down ? AppTheme.alpha(AppTheme.primary, 0.18) : AppTheme.alpha(AppTheme.primary, 0.08)
        border.color: AppTheme.alpha(AppTheme.primary, 0.25)
    }
    contentItem: RowLayout {
        id: content
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            width: 44
            height: 44
            radius: 22
            color: AppTheme.alpha(AppTheme.primary, 0.16)
            Label {
                anchors.centerIn: parent
                text: card.glyph
                font.pixelSize: 20
                color: AppTheme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: card.objectName + "Title"
                Layout.fillWidth: true
                text: card.title
                font: AppTheme.titleSmall
                color: AppTheme.onSurface
                wrapMode: Text.Wrap
                maximumLineCount: card.watch ? 2 : 100
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: card.subtitle
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: card.watch ? 4 : 100
                elide: Text.ElideRight
            }
        }
        Label {
            objectName: card.objectName + "Chevron"
            visible: !card.watch
            text: card.mirrored ? "\u2039" : "\u203A"
            font.pixelSize: 24
            color: AppTheme.onSurfaceVariant
        }
    }
}
