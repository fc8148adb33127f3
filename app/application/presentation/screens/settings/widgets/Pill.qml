import QtQuick
import QtQuick.Controls
import Zelmor

// A small label chip with fully curved ends.
Rectangle {
    id: pill
    property string text
    property string icon
    property color background: AppTheme.alpha(AppTheme.primary, 0.10)
    property color textColor: look.textSecondary
    property bool compact: false
    // Lets a screen's test find the text.
    property string textObjectName: ""
    SettingsTheme { id: look }
    color: background
    border.width: 1
    border.color: AppTheme.outlineVariant
    radius: height / 2
    implicitWidth: row.implicitWidth + (compact ? 12 : 20)
    implicitHeight: row.implicitHeight + (compact ? 3 : 8)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Label { visible: pill.icon !== ""; text: pill.icon; color: pill.textColor; font.pixelSize: pill.compact ? 11 : 13; anchors.verticalCenter: parent.verticalCenter }
        Label {
            objectName: pill.textObjectName
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            textFormat: Text.PlainText
            color: pill.textColor
            font.family: look.captionStyle.family
            font.pixelSize: pill.compact ? Math.max(1, (look.captionStyle.pixelSize > 0 ? look.captionStyle.pixelSize : 12) - 1) : look.captionStyle.pixelSize
        }
    }
}
