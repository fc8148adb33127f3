import QtQuick
import Zelmor

// Delivery of an own message: a clock while pending, one tick when sent, two lighter ticks when
// read.
Item {
    id: mark
    objectName: "status-mark"
    property string status: "sent"
    property color colour: "white"
    implicitWidth: status === "pending" ? 13 : 15
    implicitHeight: implicitWidth
    ChatGlyph {
        anchors.centerIn: parent
        name: mark.status === "pending" ? "clock" : mark.status === "read" ? "double-check" : "check"
        size: mark.status === "pending" ? 13 : 15
        color: mark.status === "read" ? Qt.tint(mark.colour, Qt.rgba(1, 1, 1, 0.45)) : mark.colour
    }
}
