import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One call tone list, folded to the chosen tone; open, every tone with its play button.
Rectangle {
    id: picker
    property string heading
    property string explanation
    property var choices: []
    property string selectedId
    property bool open: false
    signal change(string id)
    signal preview(string id)
    readonly property var shown: {
        for (let i = 0; i < choices.length; ++i)
            if (choices[i].id === selectedId)
                return choices[i]
        return choices.length > 0 ? choices[0] : ({ id: "", title: "" })
    }
    SettingsTheme { id: look }
    radius: 16
    color: AppTheme.alpha(AppTheme.onSurface, 0.04)
    border.color: look.fieldBorder
    implicitHeight: column.implicitHeight + 8
    clip: true

    ColumnLayout {
        id: column
        x: 8; y: 4
        width: parent.width - 16
        spacing: 6
        Item {
            objectName: picker.objectName + "-row"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 16
            TapHandler { onTapped: picker.open = !picker.open }
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 8
                spacing: 10
                Label { text: "\u266A"; font.pixelSize: 20; color: AppTheme.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: picker.heading; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignLeft }
                    Label { objectName: picker.objectName + "-shown"; text: picker.shown.title; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft }
                }
                ToolButton {
                    objectName: picker.objectName + "-play"
                    text: "\u25B6"
                    ToolTip.visible: hovered
                    ToolTip.text: "Play " + picker.shown.title
                    Accessible.name: "Play " + picker.shown.title
                    onClicked: picker.preview(picker.shown.id)
                }
                Label {
                    text: "\u25BE"
                    font.pixelSize: 18
                    color: look.textSecondary
                    rotation: picker.open ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 180 } }
                }
            }
        }
        ColumnLayout {
            objectName: picker.objectName + "-list"
            visible: picker.open
            Layout.fillWidth: true
            spacing: 6
            Rectangle { Layout.fillWidth: true; height: 1; color: look.fieldBorder }
            Repeater {
                model: picker.choices
                RingtoneRow {
                    required property var modelData
                    objectName: picker.objectName + "-" + modelData.id
                    Layout.fillWidth: true
                    choice: modelData
                    selected: modelData.id === picker.selectedId
                    onSelect: { picker.change(modelData.id); picker.open = false }
                    onPlay: picker.preview(modelData.id)
                }
            }
            Label { text: picker.explanation; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignLeft; Layout.bottomMargin: 6 }
        }
    }
}
