import QtQuick
import Zelmor

// One child at the top centre, no wider than maxWidth, or the window's maxContentWidth when
// maxWidth is not given.
Item {
    id: box
    property real maxWidth: -1
    default property alias content: holder.data
    readonly property real limit: maxWidth >= 0 ? maxWidth
        : Responsive.of(Window.width > 0 ? Window.width : width, Window.height).maxContentWidth

    Item {
        id: holder
        width: box.limit >= 0 ? Math.min(box.limit, box.width) : box.width
        height: box.height
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
    }
}
