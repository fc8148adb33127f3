import QtQuick
import QtQuick.Controls
import Zelmor

// A modal that is a centred dialog on windows 600 px wide or more and a bottom sheet with a
// grab handle otherwise, at most `maxWidth` wide. Put the content inside it.
Popup {
    id: modal
    property real maxWidth: 420
    property color sheetColor: AppTheme.dialogSurface
    // A bottom sheet whatever the window's width.
    property bool forceSheet: false
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    readonly property bool asSheet: forceSheet || windowWidth < 600

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(maxWidth, windowWidth)
    x: (windowWidth - width) / 2
    y: asSheet ? windowHeight - height : (windowHeight - height) / 2
    topPadding: asSheet ? 22 : 16
    bottomPadding: 16
    leftPadding: 16
    rightPadding: 16
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    background: Rectangle {
        color: modal.sheetColor
        radius: 16
        border.width: 1
        border.color: AppTheme.border
        // Square lower corners on a sheet.
        Rectangle {
            visible: modal.asSheet
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: modal.sheetColor
        }
        Rectangle {
            visible: modal.asSheet
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 40; height: 4; radius: 2
            color: AppTheme.alpha(AppTheme.onSurface, 0.3)
        }
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 } }
}
