import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One way-in row of the Me tab: a rounded icon square, the bold title over a one-line subtitle,
// a chevron; the red dot sits on the icon square's upper corner.
ItemDelegate {
    id: tile
    property string symbol
    property string title
    property string subtitle
    property bool redDot: false

    Layout.fillWidth: true
    implicitHeight: 66
    padding: 10
    Accessible.name: title
    background: Rectangle {
        radius: 14
        color: tile.hovered ? AppTheme.alpha(AppTheme.primary, 0.06) : "transparent"
    }
    contentItem: RowLayout {
        spacing: 14
        Rectangle {
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 12
            color: AppTheme.primary
            Text {
                anchors.centerIn: parent
                text: tile.symbol
                color: AppTheme.onPrimary
                font.pixelSize: 20
            }
            Rectangle {
                objectName: "me-tile-red-dot"
                visible: tile.redDot
                width: 11; height: 11; radius: 5.5
                color: AppTheme.error
                border.color: AppTheme.pageBackground
                border.width: 2
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -3
                anchors.topMargin: -3
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: tile.title
                font.bold: true
                color: AppTheme.onSurface
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: tile.subtitle
                maximumLineCount: 1
                elide: Text.ElideRight
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 13
            }
        }
        Label {
            text: L10n.rightToLeft ? "\u2039" : "\u203A"
            font.pixelSize: 22
            color: AppTheme.onSurfaceVariant
        }
    }
}
