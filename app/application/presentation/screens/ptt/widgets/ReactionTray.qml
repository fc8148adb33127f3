import QtQuick
import QtQuick.Controls
import Zelmor

// The tray of the ten reactions; no height while closed.
Item {
    id: tray
    property bool open: false
    property real maxWidth: 360
    signal picked(string id)
    signal closeRequested()

    objectName: "ptt-reaction-tray"
    implicitWidth: Math.min(maxWidth, parent ? parent.width : maxWidth)
    property real openHeight: 58
    implicitHeight: open ? openHeight : 0
    Behavior on implicitHeight { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    height: implicitHeight
    visible: height > 0
    clip: true

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: tray.openHeight
        radius: 14
        color: AppTheme.panelColorOf(AppTheme.dark, 0.3, 0.9)
        border.width: 1
        border.color: AppTheme.border

        Row {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6
            Flickable {
                width: parent.width - closeButton.width - 6
                height: parent.height
                contentWidth: glyphs.width
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: glyphs
                    spacing: 6
                    Repeater {
                        model: PttViews.reactions()
                        delegate: Rectangle {
                            objectName: "ptt-reaction-" + modelData.id
                            width: 42; height: 42; radius: 21
                            color: AppTheme.alpha(AppTheme.onSurface, 0.06)
                            border.width: 1
                            border.color: AppTheme.alpha(AppTheme.onSurface, 0.16)
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.label
                            Text { anchors.centerIn: parent; text: modelData.emoji; font.pixelSize: 21 }
                            MouseArea { id: glyphArea; anchors.fill: parent; hoverEnabled: true; onClicked: tray.picked(modelData.id) }
                            ToolTip.visible: glyphArea.containsMouse
                            ToolTip.text: modelData.label
                        }
                    }
                }
            }
            ToolButton {
                id: closeButton
                objectName: "ptt-reaction-tray-close"
                width: 36; height: 42
                text: "\u2304"
                font.pixelSize: 20
                ToolTip.visible: hovered
                ToolTip.text: "Close"
                onClicked: tray.closeRequested()
            }
        }
    }
}
