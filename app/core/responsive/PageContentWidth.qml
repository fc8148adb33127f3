import QtQuick

// One child at the top centre, no wider than maxWidth (720).
Item {
    id: box
    property real maxWidth: 720
    default property alias content: holder.data
    Item {
        id: holder
        width: Math.min(box.maxWidth, box.width)
        height: box.height
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
