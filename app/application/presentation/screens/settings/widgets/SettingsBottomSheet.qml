import QtQuick
import QtQuick.Controls
import Zelmor

// A modal sheet rising from the bottom of the window, at most 640 wide. Its content is built when
// it opens and dropped when it has closed, so whatever the content holds ends with each opening.
Popup {
    id: sheet
    property Component contentComponent
    property bool dragHandle: true
    // The loaded content, or null while closed.
    readonly property Item content: contentLoader.item

    parent: Overlay.overlay
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(640, parent.width)
    height: Math.min(column.implicitHeight, parent.height * 0.9)
    x: (parent.width - width) / 2
    y: parent.height - height

    background: Rectangle {
        color: AppTheme.surface
        radius: 28
        // Square bottom corners.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }
    contentItem: Flickable {
        clip: true
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: sheet.width
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            Item {
                width: parent.width
                height: sheet.dragHandle ? 22 : 12
                Rectangle {
                    visible: sheet.dragHandle
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8
                    width: 32
                    height: 4
                    radius: 2
                    color: AppTheme.alpha(AppTheme.onSurfaceVariant, 0.4)
                }
            }
            Loader {
                id: contentLoader
                width: parent.width
                sourceComponent: sheet.opened || sheet.visible ? sheet.contentComponent : null
            }
        }
    }
}
