import QtQuick
import Zelmor

// The marker of a place: a red dot, or a smaller dot in the primary colour for a live place,
// with a white ring and a soft shadow, centred in a 40 px marker.
Item {
    id: pin
    property bool live: false
    width: 40
    height: 40
    readonly property real across: live ? 18 : 22
    Rectangle {
        // The shadow: black at 33 %, 2 px down, softened.
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 2
        width: pin.across + 6; height: width; radius: width / 2
        color: "#22000000"
    }
    Rectangle {
        objectName: pin.live ? "live-pin" : "place-pin"
        anchors.centerIn: parent
        width: pin.across; height: width; radius: width / 2
        color: pin.live ? AppTheme.primary : "#E0473D"
        border.color: "white"
        border.width: 2.5
    }
}
