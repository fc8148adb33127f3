import QtQuick
import QtQuick.Controls
import Zelmor

// A filled button in a soft tint of the primary colour, with a glyph before its text.
Button {
    id: button
    property string glyph
    // Listening and other live states: the full primary tint.
    property bool strong: false
    implicitHeight: 44
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Label { visible: button.glyph !== ""; text: button.glyph; font.pixelSize: 16; color: button.strong ? AppTheme.onPrimary : AppTheme.primary; anchors.verticalCenter: parent.verticalCenter }
            Label { text: button.text; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: button.strong ? AppTheme.onPrimary : AppTheme.primary; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: button.strong ? AppTheme.primary : AppTheme.alpha(AppTheme.primary, button.down ? 0.26 : 0.16)
        opacity: button.enabled ? 1 : 0.5
    }
}
