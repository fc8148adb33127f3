import QtQuick
import QtQuick.Controls
import Zelmor

// "SOS Hotkey": the phone key that opens the SOS timer. Reached by its route name.
SettingsScaffold {
    id: sosPage
    objectName: "settingsSosHotkeyPage"
    property RoutePage page
    readonly property SettingsController controller: page ? page.inputs.controller : null
    title: "SOS Hotkey"

    SettingsWarmUp {
        anchors.fill: parent
        action: function() { section.ensureKeysKnown() }
        Flickable {
            anchors.fill: parent
            contentHeight: section.implicitHeight + 24
            clip: true
            SosHotkeySection {
                id: section
                y: 8
                width: parent.width
                controller: sosPage.controller
            }
        }
    }
}
