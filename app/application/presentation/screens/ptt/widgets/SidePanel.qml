import QtQuick
import Zelmor

// The frame of side content on very wide windows: a quarter of the window's width within
// 300..400, with rounded corners that clip the content.
Item {
    id: side
    property real windowWidth: 1200
    default property alias content: holder.data
    width: Math.max(300, Math.min(400, windowWidth / 4)) + 16
    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.margins: 8
        radius: 14
        color: AppTheme.alpha("#4CAF50", 0.06)
        border.width: 1
        border.color: AppTheme.border
        clip: true
        Item { id: holder; anchors.fill: parent }
    }
}
