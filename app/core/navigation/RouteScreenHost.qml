import QtQuick
import QtQuick.Controls
import Zelmor

// One page of the router: its screen, or the build-error fallback when that screen cannot be
// built, so a broken screen never leaves a blank page. A focus scope that hands the focus the
// router gives the page on to its screen: keys reach the screen (the talk page's Space).
FocusScope {
    id: host
    property RoutePage page
    // The screen's file; empty while the screen is not part of the application yet.
    property url source: page && page.screenAvailable ? page.screen : ""
    property bool failed: false
    // The screen built for the page, or null.
    readonly property Item screenItem: screen.item
    objectName: page ? "page_" + page.name : ""

    Loader {
        id: screen
        anchors.fill: parent
        focus: true
        // A screen that failed half-way can leave a piece behind under the loader.
        visible: !host.failed
        Component.onCompleted: {
            if (host.source.toString().length > 0)
                setSource(host.source, { page: host.page })
        }
        onStatusChanged: {
            if (status !== Loader.Error)
                return
            console.warn("Route screen could not be built:", host.source)
            // Drops whatever part of the screen was made before it failed.
            active = false
            host.failed = true
        }
    }
    Loader {
        anchors.fill: parent
        active: host.failed
        sourceComponent: BuildErrorFallback {}
    }
    // A screen that is not part of the application yet says so, with a way back.
    Column {
        objectName: "screenNotInThisBuild"
        visible: host.page !== null && !host.page.screenAvailable && host.source.toString().length === 0
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "This page is not in this build yet."
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: host.page ? host.page.name : ""
            opacity: 0.6
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: AppRouter.depth > 1
            text: "Back"
            onClicked: AppRouter.pop()
        }
    }
}
