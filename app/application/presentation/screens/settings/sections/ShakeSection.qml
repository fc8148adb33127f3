import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The shake-to-SOS switches and sliders. Every slider is inverted: right is a lighter trigger.
ColumnLayout {
    id: section
    property SettingsController controller
    readonly property bool enabledOn: controller ? controller.shakeEnabled : false
    readonly property bool simple: controller ? controller.shakeSimpleMode : true
    spacing: 6
    SettingsTheme { id: look }

    function gText(g) { return Math.min(12.0, Math.max(2.5, g)).toFixed(2) }

    component ThresholdSlider: ColumnLayout {
        id: row
        property string axis
        property string title
        property string caption
        property real g
        property bool showValue: false
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 0
        Label {
            objectName: "shakeTitle-" + row.axis
            text: row.title + " (" + section.gText(row.g) + " g)"
            font: look.titleStyle
            color: look.textPrimary
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
        }
        Slider {
            id: slider
            objectName: "shakeSlider-" + row.axis
            Layout.fillWidth: true
            from: 0
            to: 1
            stepSize: 1 / 95
            // Right is the lighter trigger, as the card above says, in either reading direction.
            LayoutMirroring.enabled: false
            snapMode: Slider.SnapAlways
            // Follows the stored value also after a drag (a drag replaces a plain binding).
            Binding on value {
                value: section.controller ? section.controller.shakePositionOf(row.g) : 0
                when: !slider.pressed
                restoreMode: Binding.RestoreNone
            }
            onMoved: section.controller.moveShakeSlider(row.axis, value)
            ToolTip {
                parent: slider.handle
                visible: row.showValue && slider.pressed
                text: (section.controller ? section.controller.shakeGAt(slider.value) : 0).toFixed(2) + " g"
            }
        }
        Label {
            visible: text !== ""
            text: row.caption
            font: look.captionStyle
            color: look.textSecondary
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }

    Rectangle {
        objectName: "shakeHelpCard"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: help.implicitHeight + 24
        radius: 12
        color: "transparent"
        border.color: look.fieldBorder
        Label {
            id: help
            x: 12; y: 12
            width: parent.width - 24
            wrapMode: Text.Wrap
            text: "Move right for a lighter SOS trigger, left for a harder trigger."
            font: look.captionStyle
            color: look.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
    }
    RowLayout {
        objectName: "noMotionSensorNote"
        visible: section.controller ? !section.controller.hasMotionSensor : false
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8
        Label { text: "\u24D8"; color: look.textSecondary; font.pixelSize: 16; Layout.alignment: Qt.AlignTop }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "This device has no motion sensor, so shaking it cannot raise an emergency. Everything else below still applies if you sign in on a handset that has one."
            font: look.captionStyle
            color: look.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
    }
    TinySwitchTile {
        objectName: "shakeEnabledTile"
        Layout.fillWidth: true
        title: "Enable Shake SOS"
        subtitle: "Allow phone motion to open the SOS timer."
        value: section.enabledOn
        onToggled: function(on) { section.controller.toggleShakeEnabled(on) }
    }
    TinySwitchTile {
        objectName: "shakeSimpleTile"
        visible: section.enabledOn
        Layout.fillWidth: true
        title: "Simple Mode"
        subtitle: "Use one overall intensity. Turn off to tune X, Y, and Z."
        value: section.simple
        onToggled: function(on) { section.controller.toggleShakeSimpleMode(on) }
    }
    ColumnLayout {
        objectName: "shakeSimpleSlider"
        visible: section.enabledOn && section.simple
        Layout.fillWidth: true
        spacing: 0
        ThresholdSlider {
            axis: "mag"
            title: "Shake intensity"
            g: section.controller ? section.controller.shakeMagG : 7.0
            showValue: true
            caption: "Range: " + (2.5).toFixed(1) + " - " + (12.0).toFixed(1) + " g"
        }
    }
    ColumnLayout {
        objectName: "shakeAdvancedSliders"
        visible: section.enabledOn && !section.simple
        Layout.fillWidth: true
        spacing: 10
        ThresholdSlider { axis: "x"; title: "X Threshold"; caption: "Left and right motion."; g: section.controller ? section.controller.shakeXG : 7.0 }
        ThresholdSlider { axis: "y"; title: "Y Threshold"; caption: "Up and down motion."; g: section.controller ? section.controller.shakeYG : 7.0 }
        ThresholdSlider { axis: "z"; title: "Z Threshold"; caption: "Toward and away motion."; g: section.controller ? section.controller.shakeZG : 7.0 }
    }
}
