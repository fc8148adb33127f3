import QtQuick
import QtQuick.Controls
import Zelmor

// "Shake Sensitivity": how hard a shake must be to open the SOS timer. Reached by its route name.
SettingsScaffold {
    id: shakePage
    objectName: "settingsShakePage"
    property RoutePage page
    readonly property SettingsController controller: page ? page.inputs.controller : null
    title: "Shake Sensitivity"

    SettingsWarmUp {
        anchors.fill: parent
        action: function() { shakePage.controller.ensureSensorsKnown() }
        Flickable {
            anchors.fill: parent
            contentHeight: section.implicitHeight + 24
            clip: true
            ShakeSection {
                id: section
                y: 8
                width: parent.width
                controller: shakePage.controller
            }
        }
    }
}
