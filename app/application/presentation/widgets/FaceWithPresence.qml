import QtQuick
import Zelmor

// A person picture with a green dot at the lower right while the person is online.
Item {
    id: face
    property real size: 40
    property bool online: false
    default property alias picture: holder.data
    readonly property var dot: SharedViews.presenceDot(size)

    width: size
    height: size
    Item { id: holder; anchors.fill: parent }
    Rectangle {
        objectName: "presenceDot"
        visible: face.online
        width: face.dot.diameter
        height: width
        radius: width / 2
        color: "#39D98A"
        border.color: AppTheme.surface
        border.width: face.dot.ring
        x: face.size - face.dot.offset - width
        y: face.size - face.dot.offset - height
    }
}
