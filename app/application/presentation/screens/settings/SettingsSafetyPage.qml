import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// "Safety": how long the SOS countdown runs before the alarm goes out.
SettingsScaffold {
    id: safetyPage
    objectName: "settingsSafetyPage"
    property RoutePage page
    readonly property SettingsController controller: page ? page.inputs.controller : null
    title: "Safety"

    Flickable {
        anchors.fill: parent
        contentHeight: section.implicitHeight + 24
        clip: true
        SafetySection {
            id: section
            y: 8
            width: parent.width
            controller: safetyPage.controller
        }
    }
}
