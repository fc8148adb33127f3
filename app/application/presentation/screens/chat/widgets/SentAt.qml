import QtQuick
import Zelmor

// A message's time line: the pin, "edited", the clock and, for own messages, the delivery mark.
// Nothing at all for a message with none of them.
Item {
    id: sentAt
    property bool pinned: false
    property bool edited: false
    property string clock: ""
    property bool mine: false
    property string status: "sent"
    property color colour: AppTheme.onSurfaceVariant
    // Over a picture: white on a dark pill.
    property bool onPicture: false
    readonly property bool empty: clock === "" && !edited && !mine && !pinned
    readonly property color ink: onPicture ? Qt.rgba(1, 1, 1, 0.92) : colour
    visible: !empty
    implicitWidth: empty ? 0 : line.implicitWidth + (onPicture ? 12 : 0)
    implicitHeight: empty ? 0 : line.implicitHeight + (onPicture ? 4 : 0)
    Rectangle {
        anchors.fill: parent
        visible: sentAt.onPicture
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.38)
    }
    Row {
        id: line
        anchors.centerIn: parent
        spacing: 3
        Loader {
            active: sentAt.pinned
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: ChatGlyph { name: "pin"; size: 11; color: sentAt.ink }
        }
        Text { visible: sentAt.edited; text: "edited"; font.italic: true; font.pixelSize: 11; color: sentAt.ink }
        Text { objectName: "sent-at-clock"; visible: sentAt.clock !== ""; text: sentAt.clock; font.pixelSize: 11; color: sentAt.ink }
        StatusMark { visible: sentAt.mine; status: sentAt.status; colour: sentAt.ink; anchors.verticalCenter: parent.verticalCenter }
    }
}
