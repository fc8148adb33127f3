import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The phone's SOS key: its switch, the phone keys to choose from, and a sheet that takes the
// next key pressed.
ColumnLayout {
    id: section
    property SettingsController controller
    spacing: 10
    SettingsTheme { id: look }
    // The page's warm-up: which phone keys can be offered.
    function ensureKeysKnown() { keys.ensureKeysKnown() }
    HotkeySectionState { id: keys; controller: section.controller; sos: true }

    TinySwitchTile {
        objectName: "sosHotkeyEnabledTile"
        Layout.fillWidth: true
        title: "Enable SOS Hotkey"
        subtitle: "Press the selected key to open the SOS timer."
        value: keys.enabled
        onToggled: function(on) { keys.setEnabled(on) }
    }
    HotkeyKeyGroup {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        section: keys
    }
    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        wrapMode: Text.Wrap
        text: "Keys marked (PTT) are already used for Push-to-Talk."
        font: look.captionStyle
        color: look.textSecondary
        horizontalAlignment: Text.AlignLeft
    }
    TonalButton {
        objectName: "pressAnyButton"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.fillWidth: true
        glyph: "\u{1F198}"
        text: "Press any button for SOS"
        onClicked: listeningSheet.open()
    }
    HotkeyListeningSheet {
        id: listeningSheet
        controller: section.controller
        sos: true
    }
}
