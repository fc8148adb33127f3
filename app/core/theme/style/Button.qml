import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Zelmor

// The app's buttons: highlighted is the filled button (primary with its on-colour), flat is the
// text button, anything else the outlined button. Corners of 12, sentence-case labels.
T.Button {
    id: control

    // Fill and label colours; a page drawn in colours of its own, or a tonal button, may set them.
    property color fill: !control.enabled ? (control.highlighted ? AppTheme.alpha(AppTheme.onSurface, 0.12) : "transparent")
                                  : control.highlighted && !control.flat ? AppTheme.primary : "transparent"
    property color ink: !control.enabled ? AppTheme.alpha(AppTheme.onSurface, 0.6)
                                 : control.highlighted && !control.flat ? AppTheme.onPrimary : AppTheme.textAction

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    topInset: 6
    bottomInset: 6
    padding: 12
    horizontalPadding: 16
    spacing: 6

    font.pixelSize: 14
    font.weight: Font.DemiBold
    font.letterSpacing: 0
    font.capitalization: Font.MixedCase

    icon.width: 20
    icon.height: 20
    icon.color: ink

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.ink
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: AppTheme.radius
        color: control.fill
        border.width: !control.flat && !control.highlighted ? 1 : 0
        border.color: AppTheme.outlineVariant

        Ripple {
            clipRadius: AppTheme.radius
            width: parent.width
            height: parent.height
            pressed: control.pressed
            anchor: control
            active: enabled && (control.down || control.visualFocus || control.hovered)
            color: AppTheme.alpha(control.ink, 0.14)
        }
    }
}
