import QtQuick
import QtQuick.Controls
import Zelmor

// The service gate start-up shows instead of the app: closed for maintenance, or an update.
// Its own page, in the app's theme and language, outside the router.
Item {
    id: app
    objectName: "appGateApp"
    required property AppStartup startup

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary
    Material.primary: AppTheme.primary
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    AppGateController {
        id: gateState
        startup: app.startup
    }

    GateBackground {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Item {
            width: scroller.width
            height: scroller.contentHeight
            Loader {
                id: content
                objectName: "gateContent"
                width: Math.min(460, parent.width - 48)
                anchors.centerIn: parent
                sourceComponent: gateState.closed ? closedView : updateView
            }
        }
    }

    Component {
        id: closedView
        ServiceClosedView { gate: gateState }
    }
    Component {
        id: updateView
        UpdateNeededView {
            gate: gateState
            onLinkFailed: linkFailedNote.show()
        }
    }

    // The brief bottom message of a download link that could not be opened.
    AppSnackBar {
        id: linkFailedNote
        objectName: "gateLinkFailed"
        text: L10n.text("gate.linkFailed", L10n.revision)
    }
}
