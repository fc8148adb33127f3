import QtQuick
import QtQuick.Controls
import Zelmor

// A small circular badge with an icon; its tooltip and accessible name are the same text.
Rectangle {
    id: mark
    property string icon
    property string text
    property color tone: AppTheme.error
    property real tint: 0.14
    property alias glyph: glyphLabel

    implicitWidth: 22
    implicitHeight: 22
    radius: 11
    color: AppTheme.alpha(tone, tint)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Label {
        id: glyphLabel
        anchors.centerIn: parent
        text: mark.icon
        textFormat: Text.PlainText
        color: mark.tone
        font.pixelSize: 12
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: mark.text
}
