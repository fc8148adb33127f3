import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Zelmor

// A filled text input with rounded corners; its hint stays readable in both themes.
T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    topPadding: 14
    bottomPadding: 14
    leftPadding: 12
    rightPadding: 12

    color: enabled ? AppTheme.onSurface : AppTheme.alpha(AppTheme.onSurface, 0.6)
    selectionColor: AppTheme.primary
    selectedTextColor: AppTheme.onPrimary
    placeholderTextColor: AppTheme.placeholder
    verticalAlignment: TextInput.AlignVCenter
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
