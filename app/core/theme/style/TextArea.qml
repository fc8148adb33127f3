import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Zelmor

// A filled multi-line input, the same box as the one-line field.
T.TextArea {
    id: control

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    padding: 12
    topPadding: 14
    bottomPadding: 14

    color: enabled ? AppTheme.onSurface : AppTheme.alpha(AppTheme.onSurface, 0.6)
    selectionColor: AppTheme.primary
    selectedTextColor: AppTheme.onPrimary
    placeholderTextColor: AppTheme.placeholder
    font.pixelSize: 15

    cursorDelegate: CursorDelegate {}

    PlaceholderText {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        renderType: control.renderType
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 48
        radius: AppTheme.radius
        color: AppTheme.inputFill
        border.width: control.activeFocus ? 1.2 : 1
        border.color: control.activeFocus ? AppTheme.primary : AppTheme.outlineVariant
    }
}
