import QtQuick

// One list at the top centre, no wider than 620.
Item {
    id: box
    default property alias content: holder.data
    Item {
        id: holder
        width: Math.min(620, box.width)
        height: box.height
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
