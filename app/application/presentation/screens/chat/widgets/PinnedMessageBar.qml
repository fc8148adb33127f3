import QtQuick
import Zelmor

// The pinned messages of the conversation one at a time: the position marks, the title and one
// line of the shown pin, and a pin icon. A tap opens it and moves on to the next pin.
Item {
    id: bar
    objectName: "pinned-bar"
    // [{id, line}], the latest first.
    property var pins: []
    property int index: 0
    signal open(var messageId)

    readonly property int shown: Math.max(0, Math.min(index, pins.length - 1))
    onPinsChanged: if (index >= pins.length) index = 0
    visible: pins.length > 0
    implicitHeight: visible ? 48 : 0
    height: implicitHeight

    Row {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10
        // The marks: a column 2.5 wide and 30 high in as many segments as pins (1 to 6).
        Column {
            id: marks
            objectName: "pinned-marks"
            anchors.verticalCenter: parent.verticalCenter
            readonly property int segments: ThreadTopRules.pinSegments(bar.pins.length)
            readonly property int lit: ThreadTopRules.pinSegmentOf(bar.shown, bar.pins.length)
            spacing: 2
            Repeater {
                model: marks.segments
                Rectangle {
                    required property int index
                    objectName: "pinned-mark-" + index
                    width: 2.5
                    height: (30 - (marks.segments - 1) * 2) / marks.segments
                    radius: 2
                    color: AppTheme.primary
                    opacity: index === marks.lit ? 0.95 : 0.28
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: bar.width - 24 - marks.width - pin.width - 20
            Text {
                objectName: "pinned-title"
                width: parent.width
                text: ThreadTopRules.titleFor(bar.shown)
                color: AppTheme.primary
                font.pixelSize: 12
                font.bold: true
                elide: Text.ElideRight
            }
            Text {
                objectName: "pinned-line"
                width: parent.width
                text: bar.pins.length > 0 ? bar.pins[bar.shown].line : ""
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font.pixelSize: 14
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Text { id: pin; anchors.verticalCenter: parent.verticalCenter; text: "\uD83D\uDCCC"; color: AppTheme.onSurfaceVariant; opacity: 0.6; font.pixelSize: 14 }
    }
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: {
            bar.open(bar.pins[bar.shown].id)
            if (bar.pins.length > 1)
                bar.index = (bar.shown + 1) % bar.pins.length
        }
    }
}
