import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Zelmor

// A switch whose thumb is a plain circle with an outline instead of a shadow: the shadow is a
// layer effect, and the software renderer used on machines without a real GPU draws nothing
// for it, which left the switch without a thumb.
T.Switch {
    id: control

    // Thumb and track colours; the settings rows take their own look.
    property color thumbColor: control.checked ? AppTheme.primary : (AppTheme.dark ? AppTheme.onSurfaceVariant : AppTheme.surface)
    property color trackColor: control.checked ? AppTheme.alpha(AppTheme.primary, 0.5) : AppTheme.alpha(AppTheme.onSurfaceVariant, 0.35)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 8
    spacing: 8

    indicator: Item {
        id: indicator
        implicitWidth: 40
        implicitHeight: 32
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            objectName: "switchTrack"
            width: parent.width
            height: 16
            radius: height / 2
            y: (parent.height - height) / 2
            color: control.trackColor
        }

        Rectangle {
            id: thumb
            objectName: "switchThumb"
            // visualPosition already runs right to left when mirrored.
            x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
            y: (parent.height - height) / 2
            width: 22
            height: 22
            radius: width / 2
            color: control.thumbColor
            border.width: 1
            border.color: control.checked ? AppTheme.primary : AppTheme.outline

            Behavior on x {
                enabled: !control.pressed
                SmoothedAnimation { duration: 200 }
            }
        }

        Ripple {
            x: thumb.x + thumb.width / 2 - width / 2
            y: thumb.y + thumb.height / 2 - height / 2
            width: 30; height: 30
            pressed: control.pressed
            active: control.enabled && (control.down || control.visualFocus || control.hovered)
            color: control.checked ? control.Material.highlightedRippleColor : control.Material.rippleColor
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? AppTheme.onSurface : AppTheme.alpha(AppTheme.onSurface, 0.6)
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
