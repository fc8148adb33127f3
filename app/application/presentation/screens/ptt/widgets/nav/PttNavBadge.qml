import QtQuick
import Zelmor

// The unread dot of a bar item: red, with a thin ring in the colour it sits on.
Rectangle {
    id: dot
    property real size: 7
    property color ring: AppTheme.surface
    objectName: "ptt-nav-badge"
    width: size
    height: size
    radius: size / 2
    color: "#E53935"
    border.width: 1.2
    border.color: ring
    Accessible.ignored: true
}
