import QtQuick
import Zelmor

// A small figure on a faint pill of its colour.
Rectangle {
    id: chip
    property string icon: "check"
    property string label: ""
    property color colour: AppTheme.primary
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 30
    radius: height / 2
    color: AppTheme.alpha(colour, 0.12)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        ChatGlyph { name: chip.icon; size: 16; color: chip.colour; anchors.verticalCenter: parent.verticalCenter }
        Text { text: chip.label; textFormat: Text.PlainText; color: chip.colour; font.pixelSize: 13; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
    }
}
