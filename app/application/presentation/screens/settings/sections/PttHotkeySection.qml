import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The phone's push-to-talk key: its switch, the key it has, the phone keys to choose from, and
// a sheet that takes the next key pressed.
ColumnLayout {
    id: section
    property SettingsController controller
    spacing: 10
    SettingsTheme { id: look }
    // The page's warm-up: which phone keys can be offered.
    function ensureKeysKnown() { keys.ensureKeysKnown() }
    HotkeySectionState { id: keys; controller: section.controller; sos: false }

    TinySwitchTile {
        objectName: "pttHotkeyEnabledTile"
        Layout.fillWidth: true
        title: "Enable Hotkey"
        subtitle: "Press and hold to talk."
        value: keys.enabled
        onToggled: function(on) { keys.setEnabled(on) }
    }
    RowLayout {
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8
        Label { text: "Current hotkey:"; font: look.captionStyle; color: look.textSecondary }
        Pill {
            compact: true
            textObjectName: "currentHotkeyName"
            icon: keys.hasKey ? "\u2328" : "\u24D8"
            text: keys.keyName
        }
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
        text: "Keys marked (SOS) are already used for SOS."
        font: look.captionStyle
        color: look.textSecondary
        horizontalAlignment: Text.AlignLeft
    }
    TonalButton {
        objectName: "pressAnyButton"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.fillWidth: true
        glyph: "\u2328"
        text: "Press any button for PTT"
        onClicked: listeningSheet.open()
    }
    HotkeyListeningSheet {
        id: listeningSheet
        controller: section.controller
        sos: false
    }
}
