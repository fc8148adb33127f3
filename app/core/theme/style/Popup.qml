import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import Zelmor

// Popups and sheets on the theme's dialog surface, with the panel border and rounded corners.
T.Popup {
    id: control

    Material.accent: AppTheme.primary


    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    padding: 12
    font: AppTheme.bodyMedium

    enter: Transition {
        NumberAnimation { property: "scale"; from: 0.9; to: 1.0; easing.type: Easing.OutQuint; duration: 220 }
        NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; easing.type: Easing.OutCubic; duration: 150 }
    }

    exit: Transition {
        NumberAnimation { property: "scale"; from: 1.0; to: 0.9; easing.type: Easing.OutQuint; duration: 220 }
        NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; easing.type: Easing.OutCubic; duration: 150 }
    }

    background: Rectangle {
        radius: AppTheme.radius
        color: AppTheme.dialogSurface
        border.color: AppTheme.border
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
