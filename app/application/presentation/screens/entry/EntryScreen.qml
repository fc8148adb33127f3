import QtQuick
import QtQuick.Controls
import Zelmor

// The entry route: a loading view while the update service is asked, the maintenance or
// update view when it stops the way in. Cross-fades 250 ms between them.
Item {
    id: screen
    objectName: "entryScreen"
    // The route this screen was opened for.
    property RoutePage page
    // The screen's state; tests pass their own.
    property EntryScreenController controller: ownController
    EntryScreenController { id: ownController }

    AppBackground { anchors.fill: parent }

    Component.onCompleted: controller.start()

    Item {
        anchors.fill: parent
        opacity: screen.controller.step === "checking" || screen.controller.step === "idle" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        LoadingView {
            objectName: "entryLoading"
            anchors.fill: parent
        }
    }
    Loader {
        anchors.fill: parent
        active: screen.controller.step === "maintenance"
        opacity: active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        // Read again when the language changes: the fallback text is localised.
        sourceComponent: MaintenanceView { message: L10n.revision >= 0 ? screen.controller.maintenanceMessage : "" }
    }
    Loader {
        anchors.fill: parent
        active: screen.controller.step === "update"
        opacity: active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        sourceComponent: UpdateView {
            version: screen.controller.version
            forceUpdate: screen.controller.forceUpdate
            hasSources: screen.controller.hasSources
            hasOfficial: screen.controller.hasOfficial
            hasDirect: screen.controller.hasDirect
            hasValidSources: screen.controller.hasValidSources
            sourcesForIos: screen.controller.sourcesForIos
            officialUrl: screen.controller.officialUrl
            directUrl: screen.controller.directUrl
            onLater: screen.controller.later()
        }
    }
}
