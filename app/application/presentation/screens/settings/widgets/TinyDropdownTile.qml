import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// A compact labelled drop-down. A value that is not among the items shows no selection.
ColumnLayout {
    id: tile
    property string title
    property string subtitle
    property var value
    property var items: []
    property var labelOf: function(item) { return String(item) }
    signal picked(var item)
    spacing: 2
    SettingsTheme { id: look }

    Label { text: tile.title; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; textFormat: Text.PlainText }
    Label { visible: text !== ""; text: tile.subtitle; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText }
    ComboBox {
        id: box
        objectName: "tinyDropdown"
        Layout.fillWidth: true
        Layout.topMargin: 8
        model: tile.items.map(function(item) { return tile.labelOf(item) })
        currentIndex: tile.items.indexOf(tile.value)
        displayText: currentIndex >= 0 ? currentText : ""
        font: look.captionStyle
        background: Rectangle {
            radius: 12
            color: look.fieldFill
            border.width: box.activeFocus ? 1.2 : 0.8
            border.color: box.activeFocus ? AppTheme.primary : look.fieldBorder
        }
        onActivated: function(index) { tile.picked(tile.items[index]) }
    }
}
