import QtQuick
import Zelmor

// Wraps a bubble: dragging it sideways 56 or more starts a reply; it stops at 78 and springs back
// in 180 ms. Others' bubbles move right, the user's own move left.
Item {
    id: swipe
    property bool mine: false
    property bool swipeEnabled: true
    default property alias content: holder.data
    signal reply()

    readonly property SwipeToReplyDrag drag: SwipeToReplyDrag { mine: swipe.mine; onReplied: swipe.reply() }
    property real releasedAt: 0
    property real springProgress: 1
    readonly property real offset: spring.running ? releasedAt * (1 - springProgress) : drag.offset
    readonly property real p: Math.max(0, Math.min(1, offset / 56))

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        x: swipe.mine ? -swipe.offset : swipe.offset
        width: swipe.width
        height: swipe.height
    }
    // The reply arrow in the space that opens behind the bubble.
    Text {
        objectName: "swipe-reply-arrow"
        visible: swipe.offset > 1
        anchors.verticalCenter: parent.verticalCenter
        x: swipe.mine ? swipe.width - swipe.offset + 10 * swipe.p : 10 * swipe.p
        text: "\u21A9"
        opacity: swipe.p
        font.pixelSize: 18 + 4 * swipe.p
        color: swipe.offset >= 56 ? AppTheme.primary : AppTheme.onSurfaceVariant
    }
    DragHandler {
        id: handler
        enabled: swipe.swipeEnabled
        target: null
        yAxis.enabled: false
        property real lastX: 0
        onActiveChanged: {
            if (active) {
                spring.stop()
                lastX = centroid.position.x
            } else {
                swipe.releasedAt = swipe.drag.release()
                swipe.springProgress = 0
                spring.start()
            }
        }
        onCentroidChanged: {
            if (!active)
                return
            swipe.drag.moveBy(centroid.position.x - lastX)
            lastX = centroid.position.x
        }
    }
    NumberAnimation { id: spring; target: swipe; property: "springProgress"; from: 0; to: 1; duration: 180 }
}
