import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The picture crop sheet: move, zoom and turn the picked picture under a round frame; the
// action button cuts out what the frame holds. The content of an adaptive modal.
Item {
    id: root
    objectName: "picture-crop-sheet"
    required property PictureCropSheetState sheet

    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        x: 20
        y: 12
        width: root.width - 40
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40; height: 4; radius: 2
            color: AppTheme.outlineVariant
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Choose your picture"
            font.pixelSize: 18
            font.bold: true
            color: AppTheme.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: "Drag to move it, pinch or scroll to come in closer. What is inside the circle is what people will see."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }

        Item {
            id: frameRoom
            Layout.fillWidth: true
            // The frame takes the room there is, within 180..300.
            readonly property real side: width > 0 ? Math.max(180, Math.min(300, width)) : 260
            Layout.preferredHeight: side
            onSideChanged: Qt.callLater(() => { if (root.sheet) root.sheet.frameSide = frameRoom.side })
            Component.onCompleted: root.sheet.frameSide = side

            Rectangle {
                anchors.centerIn: parent
                width: frameRoom.side
                height: frameRoom.side
                radius: 16
                clip: true
                color: AppTheme.surfaceContainerHighest

                Label {
                    objectName: "crop-unreadable"
                    anchors.fill: parent
                    anchors.margins: 16
                    visible: root.sheet.unreadable
                    text: "That picture could not be read. Try a different one."
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurfaceVariant
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: !root.sheet.unreadable && !root.sheet.decoded
                    running: visible
                }
                FramedPictureItem {
                    id: framed
                    objectName: "crop-frame"
                    anchors.fill: parent
                    visible: root.sheet.decoded
                    sheet: root.sheet
                    shade: AppTheme.alpha(AppTheme.scrim, 0.55)
                    ring: AppTheme.alpha(AppTheme.primary, 0.9)
                    backdrop: AppTheme.surfaceContainerHighest

                    PinchHandler {
                        id: pinch
                        target: null
                        onActiveChanged: if (active) root.sheet.gestureStarted(centroid.position)
                        onActiveScaleChanged: if (active) root.sheet.gestureMoved(centroid.position, activeScale)
                        onCentroidChanged: if (active) root.sheet.gestureMoved(centroid.position, activeScale)
                    }
                    DragHandler {
                        id: drag
                        target: null
                        enabled: !pinch.active
                        onActiveChanged: if (active) root.sheet.gestureStarted(centroid.position)
                        onCentroidChanged: if (active) root.sheet.gestureMoved(centroid.position, 1)
                    }
                    TapHandler {
                        onDoubleTapped: root.sheet.doubleTapped()
                    }
                    WheelHandler {
                        target: null
                        onWheel: (event) => root.sheet.scrolled(-event.angleDelta.y)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "crop-turn-left"
                flat: true
                enabled: root.sheet.decoded
                text: "\u21B6 Turn left"
                onClicked: root.sheet.turnLeft()
            }
            Slider {
                objectName: "crop-zoom"
                Layout.fillWidth: true
                enabled: root.sheet.decoded
                from: 1
                to: 5
                value: Math.max(1, Math.min(5, root.sheet.zoom))
                Accessible.name: "How close in"
                onMoved: root.sheet.setZoom(value)
            }
            Button {
                objectName: "crop-turn-right"
                flat: true
                enabled: root.sheet.decoded
                text: "Turn right \u21B7"
                onClicked: root.sheet.turnRight()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "crop-cancel"
                Layout.fillWidth: true
                text: "Cancel"
                flat: true
                onClicked: root.sheet.cancel()
            }
            Button {
                objectName: "crop-save"
                Layout.fillWidth: true
                highlighted: true
                enabled: root.sheet.decoded && !root.sheet.saving
                text: root.sheet.saving ? "" : root.sheet.actionLabel
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: root.sheet.saving
                    running: visible
                    width: 22; height: 22
                }
                onClicked: root.sheet.save()
            }
        }
    }
}
