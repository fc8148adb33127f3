import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Zelmor

// Dialogs on the theme's dialog surface with the panel border; the title in title-large.
T.Dialog {
    id: control

    Material.accent: AppTheme.primary

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))

    padding: 24
    topPadding: 20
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

    header: T.Label {
        text: control.title
        visible: control.title
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        padding: 24
        bottomPadding: 0
        font: AppTheme.titleLarge
        color: AppTheme.onSurface
    }

    footer: DialogButtonBox {
        visible: count > 0
        background: Item {}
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
