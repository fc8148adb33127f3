import QtQuick
import QtQuick.Controls
import Zelmor

// "PTT Hotkey": the phone key that talks while held. Reached by its route name.
SettingsScaffold {
    id: pttPage
    objectName: "settingsPttHotkeyPage"
    property RoutePage page
    readonly property SettingsController controller: page ? page.inputs.controller : null
    title: "PTT Hotkey"

    SettingsWarmUp {
        anchors.fill: parent
        action: function() { section.ensureKeysKnown() }
        Flickable {
            anchors.fill: parent
            contentHeight: section.implicitHeight + 24
            clip: true
            PttHotkeySection {
                id: section
                y: 8
                width: parent.width
                controller: pttPage.controller
            }
        }
    }
}
