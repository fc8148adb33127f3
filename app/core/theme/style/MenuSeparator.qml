import QtQuick
import QtQuick.Templates as T
import Zelmor

// Dividers in menus take the theme's divider colour.
T.MenuSeparator {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    verticalPadding: 8

    contentItem: Rectangle {
        implicitWidth: 188
        implicitHeight: 1
        color: AppTheme.outlineVariant
    }
}
