import QtQuick
import Zelmor

// The handle at the top of a bottom sheet; windows 600 or more wide open sheets as dialogs and
// show only 4 of space.
Item {
    id: handle
    readonly property bool wide: Window.window ? Window.window.width >= 600 : false
    width: parent ? parent.width : 0
    implicitHeight: wide ? 4 : 8 + 4 + 2
    height: implicitHeight
    Rectangle {
        objectName: "sheet-grab-handle"
        visible: !handle.wide
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 38
        height: 4
        radius: 2
        color: Qt.rgba(AppTheme.onSurfaceVariant.r, AppTheme.onSurfaceVariant.g, AppTheme.onSurfaceVariant.b, 0.35)
    }
}
