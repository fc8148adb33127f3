import QtQuick
import QtQuick.Window
import Zelmor

// The Talk orb docked in the middle of the bottom bar.
Item {
    id: orb
    objectName: "ptt-home-center-button"
    property bool selected: false
    signal pressed()

    property bool watch: Responsive.isWatchDisplay(Window.window ? Window.window.width : width)
    readonly property real diameter: watch ? 42 : 58
    readonly property real iconSize: watch ? 20 : 24

    implicitWidth: diameter
    implicitHeight: diameter
    width: diameter
    height: diameter
    activeFocusOnTab: true
    Keys.onSpacePressed: orb.pressed()
    Keys.onReturnPressed: orb.pressed()
    Keys.onEnterPressed: orb.pressed()

    Accessible.role: Accessible.Button
    // A fixed English name, as the frame's other fixed texts.
    Accessible.name: "Talk"
    Accessible.selectable: true
    Accessible.selected: orb.selected
    Accessible.focusable: true
    Accessible.onPressAction: orb.pressed()

    Rectangle {
        objectName: "ptt-home-center-glow"
        anchors.centerIn: parent
        width: orb.diameter + (orb.selected ? 14 : 8)
        height: width
        radius: width / 2
        color: AppTheme.alpha(AppTheme.primary, orb.selected ? 0.30 : 0.10)
        Behavior on width { NumberAnimation { duration: 240 } }
        Behavior on color { ColorAnimation { duration: 240 } }
    }
    Rectangle {
        objectName: "ptt-home-center-face"
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(AppTheme.primary, AppTheme.dark ? 1.15 : 1.25) }
            GradientStop { position: 1; color: Qt.darker(AppTheme.primary, 1.15) }
        }
        border.width: orb.activeFocus ? 3 : (orb.selected ? 3 : 1.5)
        border.color: orb.activeFocus ? AppTheme.onSurface
                                      : (orb.selected ? Qt.lighter(AppTheme.primary, 1.6) : AppTheme.alpha(AppTheme.onPrimary, 0.35))
        Behavior on border.width { NumberAnimation { duration: 240 } }
        Behavior on border.color { ColorAnimation { duration: 240 } }
    }
    PttNavIcon {
        objectName: "ptt-home-center-icon"
        anchors.centerIn: parent
        name: "house"
        filled: orb.selected
        size: orb.iconSize
        color: AppTheme.onPrimary
        scale: orb.selected ? 1 : 0.94
        Behavior on scale { NumberAnimation { duration: 240 } }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: orb.pressed()
    }
}
