import QtQuick
import QtQuick.Controls
import Zelmor

// Everybody with a hand up, numbered in the order they asked. Shows the names it was opened with.
AdaptiveModal {
    id: sheet
    property var names: []
    objectName: "ptt-raised-hands-sheet"
    maxWidth: 460

    contentComponent: Component {
        Column {
            id: body
            // The modal lives in the window's overlay, outside the page's mirroring.
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: sheet.width
            padding: 16
            topPadding: 10
            spacing: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40; height: 4; radius: 2
                color: AppTheme.alpha(AppTheme.onSurface, 0.3)
            }
            Row {
                spacing: 8
                Text { text: "\u{1F91A}"; font.pixelSize: 18; color: "#FFC107" }
                Text {
                    text: sheet.names.length + " waiting to be heard"
                    font.bold: true
                    font.pixelSize: 16
                    color: AppTheme.onSurface
                }
            }
            Text { text: "In the order they asked."; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant }
            ListView {
                width: body.width - 32
                height: Math.min(contentHeight, 340)
                interactive: contentHeight > 340
                clip: true
                spacing: 6
                model: sheet.names
                delegate: Rectangle {
                    objectName: "ptt-raised-hand-row-" + index
                    width: ListView.view.width
                    height: 36
                    radius: 12
                    color: AppTheme.alpha(AppTheme.onSurface, 0.05)
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        Text { width: 22; text: index + 1; font.pixelSize: 12; font.bold: true; color: AppTheme.onSurfaceVariant }
                        Text {
                            width: parent.parent.width - 40
                            text: modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.onSurface
                        }
                    }
                }
            }
        }
    }
}
