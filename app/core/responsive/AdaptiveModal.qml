import QtQuick
import QtQuick.Controls
import Zelmor

// A modal that is a centred dialog on windows 600 wide or more and a bottom sheet below that.
// open() shows `contentComponent`; the content calls modal.finish(value) to close with a value;
// a dismissal closes with undefined. Either way `finished(value)` follows.
Popup {
    id: modal
    property Component contentComponent
    property real maxWidth: 480
    readonly property bool asDialog: parent ? Responsive.of(parent.width, parent.height).width >= 600 : false
    property var result
    signal finished(var value)

    function finish(value) {
        result = value
        close()
    }

    parent: Overlay.overlay
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: asDialog ? Math.min(maxWidth, parent.width - 48) : parent.width
    height: Math.min(contentLoader.implicitHeight, asDialog ? parent.height * 0.9 : parent.height)
    x: (parent.width - width) / 2
    y: asDialog ? (parent.height - height) / 2 : parent.height - height
    onAboutToShow: result = undefined
    onClosed: finished(result)

    background: Rectangle {
        color: AppTheme.surface
        radius: modal.asDialog ? 24 : 28
        // Square bottom corners for the sheet.
        Rectangle {
            visible: !modal.asDialog
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }
    contentItem: Item {
        clip: true
        Loader {
            id: contentLoader
            width: parent.width
            sourceComponent: modal.opened || modal.visible ? modal.contentComponent : null
        }
    }
}
