import QtQuick

// Reports its child's laid-out size whenever it changes.
Item {
    id: measured
    default property alias content: holder.data
    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    property size lastReported: Qt.size(-1, -1)
    signal sizeMeasured(size size)

    implicitWidth: child ? child.width : 0
    implicitHeight: child ? child.height : 0

    function check() {
        if (!child)
            return
        const now = Qt.size(child.width, child.height)
        if (now.width !== lastReported.width || now.height !== lastReported.height) {
            lastReported = now
            sizeMeasured(now)
        }
    }
    Item { id: holder }
    Connections {
        target: measured.child
        function onWidthChanged() { measured.check() }
        function onHeightChanged() { measured.check() }
    }
    Component.onCompleted: check()
}
