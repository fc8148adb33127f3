import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// A compact switch row; only the switch takes taps. One toggle to a screen reader.
Item {
    id: tile
    property string title
    property string subtitle
    property bool value
    signal toggled(bool on)
    implicitHeight: row.implicitHeight + 12
    implicitWidth: 320
    SettingsTheme { id: look }

    Accessible.role: Accessible.CheckBox
    Accessible.name: tile.title + ", " + tile.subtitle
    Accessible.checkable: true
    Accessible.checked: tile.value

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: tile.title; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText; horizontalAlignment: Text.AlignLeft; Accessible.ignored: true }
            Label { visible: text !== ""; text: tile.subtitle; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText; horizontalAlignment: Text.AlignLeft; Accessible.ignored: true }
        }
        Switch {
            id: toggle
            objectName: "tinySwitch"
            scale: 0.85
            checked: tile.value
            thumbColor: checked ? look.switchThumb : AppTheme.alpha(AppTheme.onSurface, 0.9)
            trackColor: checked ? look.switchActiveTrack : look.switchInactiveTrack
            Accessible.ignored: true
            onToggled: tile.toggled(checked)
        }
    }
}
