import QtQuick
import QtQuick.Templates as T
import Zelmor

// The top bar: the theme's bar colour, flat, also when content scrolls under it; its title in
// title-medium at weight 800.
T.ToolBar {
    id: control

    font: AppTheme.topBarTitle

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    background: Rectangle {
        implicitHeight: 56
        color: AppTheme.topBar
    }
}
