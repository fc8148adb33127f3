import QtQuick
import QtQuick.Controls
import Zelmor

// "Sounds": the call tones, every sound cue, and the two connection options.
SettingsScaffold {
    id: soundsPage
    objectName: "settingsSoundsPage"
    property RoutePage page
    readonly property SettingsController controller: page ? page.inputs.controller : null
    title: "Sounds"

    Flickable {
        objectName: "soundsList"
        anchors.fill: parent
        contentHeight: section.implicitHeight + 24
        clip: true
        SoundsSection {
            id: section
            y: 6
            width: parent.width
            controller: soundsPage.controller
        }
    }
}
