import QtQuick
import QtQuick.Controls
import Zelmor

// A lightly tinted chip with fully curved ends: a small icon and a bold label.
Rectangle {
    id: pill
    property string icon
    property string text

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: AppTheme.alpha(AppTheme.primary, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Label {
            text: pill.icon
            color: AppTheme.primary
            font: AppTheme.bodyMedium
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            objectName: pill.objectName.length > 0 ? pill.objectName + "Text" : ""
            text: pill.text
            textFormat: Text.PlainText
            color: AppTheme.primary
            font.bold: true
            font.pixelSize: 13
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
