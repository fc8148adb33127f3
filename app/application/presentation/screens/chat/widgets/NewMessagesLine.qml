import QtQuick
import Zelmor

// Where the unread part of the conversation starts.
Item {
    objectName: "new-messages"
    implicitHeight: words.implicitHeight + 20
    Rectangle { anchors.verticalCenter: parent.verticalCenter; x: 12; width: (parent.width - words.width) / 2 - 20; height: 1; color: AppTheme.alpha(AppTheme.primary, 0.5) }
    Text {
        id: words
        anchors.centerIn: parent
        text: "New messages"
        color: AppTheme.primary
        font.pixelSize: 12
        font.bold: true
    }
    Rectangle { anchors.verticalCenter: parent.verticalCenter; x: (parent.width + words.width) / 2 + 8; width: (parent.width - words.width) / 2 - 20; height: 1; color: AppTheme.alpha(AppTheme.primary, 0.5) }
}
