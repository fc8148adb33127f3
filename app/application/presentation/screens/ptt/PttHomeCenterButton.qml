import QtQuick

// Interface only; the real orb replaces this file.
Item {
    id: orb
    objectName: "ptt-home-center-button"
    property bool selected: false
    signal pressed()
    implicitWidth: 58
    implicitHeight: 58
    Component.onCompleted: console.error("PttHomeCenterButton: interface only, not built")
}
