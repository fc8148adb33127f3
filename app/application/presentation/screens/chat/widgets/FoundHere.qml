import QtQuick
import Zelmor

// The glow behind a bubble the thread jumped to: full strength when it becomes marked, faded out
// over one second. A second jump while still marked keeps the glow on without starting again.
Item {
    id: here
    objectName: "found-here"
    property bool marked: false
    // 1 is no glow; made at 1 so a view that first shows unmarked draws nothing.
    property real fade: 1
    readonly property real strength: 1 - fade
    visible: strength > 0.01

    NumberAnimation { id: fading; target: here; property: "fade"; from: 0; to: 1; duration: 1000 }
    onMarkedChanged: if (marked) fading.restart()
    Component.onCompleted: if (marked) fading.restart()

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: AppTheme.alpha(AppTheme.primary, 0.2 * here.strength)
    }
}
