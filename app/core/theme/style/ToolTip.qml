import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import Zelmor

// Tooltips in the theme's box, border and text colours, shown after 350 ms.
T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 16
    horizontalPadding: 12
    verticalPadding: 8
    delay: 350
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    font.pixelSize: 12
    font.weight: Font.Bold
    font.letterSpacing: 0

    contentItem: Text {
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: AppTheme.tooltipText
    }

    background: Rectangle {
        radius: AppTheme.radius
        color: AppTheme.tooltip
        border.color: AppTheme.tooltipBorder
    }
}
