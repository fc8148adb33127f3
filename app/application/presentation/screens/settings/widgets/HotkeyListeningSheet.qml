import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// "Assign PTT hotkey" / "Assign SOS hotkey": listens for the next key press and makes it the
// section's key. Listening belongs to one opening and ends however the sheet closes.
SettingsBottomSheet {
    id: sheet
    objectName: sos ? "sosListeningSheet" : "pttListeningSheet"
    property SettingsController controller
    property bool sos: false
    dragHandle: false

    contentComponent: Component {
        ColumnLayout {
            id: body
            spacing: 12
            SettingsTheme { id: look }
            HotkeyListening {
                id: listening
                controller: sheet.controller
                sos: sheet.sos
                onAssigned: if (sheet.opened) sheet.close()
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: sheet.sos ? "\u{1F198}" : "\u2328\u{1F399}"
                font.pixelSize: 30
                color: AppTheme.primary
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                horizontalAlignment: Text.AlignHCenter
                text: sheet.sos ? "Assign SOS hotkey" : "Assign PTT hotkey"
                font.pixelSize: 18
                font.weight: Font.Bold
                color: look.textPrimary
            }
            TonalButton {
                objectName: "listenButton"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                strong: listening.listening
                glyph: listening.listening ? "\u25C9" : "\u2328"
                text: listening.listening ? "Listening... press a key" : "Start listening"
                onClicked: listening.toggle()
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.sos ? "Home, Back, Power, and the current PTT key are ignored." : "Home, Back, Power, and the current SOS key are ignored."
                font: look.captionStyle
                color: look.textSecondary
            }
        }
    }
}
