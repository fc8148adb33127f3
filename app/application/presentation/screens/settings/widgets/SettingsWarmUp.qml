import QtQuick
import QtQuick.Controls

// Runs `action` once the page holding it has slid in, or at the latest 700 ms after its first
// frame; never when the page is closed before then (the timer goes with it).
Item {
    id: warmUp
    property var action: null
    property bool asked: false
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // The page as the navigator holds it, whose entrance is watched.
    readonly property Item routeItem: {
        for (let p = warmUp.parent; p; p = p.parent)
            if (p.StackView.view)
                return p
        return null
    }

    function askNow() {
        if (asked)
            return
        asked = true
        latest.stop()
        if (typeof action !== "function") {
            console.error("SettingsWarmUp has no action to run")
            return
        }
        action()
    }

    Item {
        id: holder
        anchors.fill: parent
    }
    Timer {
        id: latest
        interval: 700
        onTriggered: warmUp.askNow()
    }
    Connections {
        target: warmUp.routeItem ? warmUp.routeItem.StackView : null
        function onStatusChanged() {
            if (warmUp.routeItem.StackView.status === StackView.Active)
                warmUp.askNow()
        }
    }
    // After the first frame: a page that is not sliding asks at once.
    Component.onCompleted: Qt.callLater(function() {
        if (!warmUp.routeItem || warmUp.routeItem.StackView.status === StackView.Active)
            warmUp.askNow()
        else
            latest.start()
    })
}
