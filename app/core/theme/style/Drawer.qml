import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import Zelmor

// Side and bottom sheets on the theme's dialog surface; the corners that face the page are
// rounded.
T.Drawer {
    id: control

    Material.accent: AppTheme.primary

    parent: T.Overlay.overlay

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    font: AppTheme.bodyMedium

    enter: Transition { SmoothedAnimation { velocity: 5 } }
    exit: Transition { SmoothedAnimation { velocity: 5 } }

    background: Item {
        readonly property bool horizontal: control.edge === Qt.LeftEdge || control.edge === Qt.RightEdge
        readonly property color color: AppTheme.dialogSurface
        clip: true
        Rectangle {
            // Twice the radius beyond the window's edge, so only the inner corners show round.
            x: control.edge === Qt.LeftEdge ? -2 * radius : 0
            y: control.edge === Qt.TopEdge ? -2 * radius : 0
            width: parent.width + (parent.horizontal ? 2 * radius : 0)
            height: parent.height + (parent.horizontal ? 0 : 2 * radius)
            radius: AppTheme.radius
            color: parent.color
            border.color: AppTheme.border
        }
    }

    // A dark scrim in both themes: Material's dark one is light and washes the page out.
    T.Overlay.modal: Rectangle {
        color: AppTheme.scrim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    T.Overlay.modeless: Rectangle {
        color: AppTheme.scrim
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
