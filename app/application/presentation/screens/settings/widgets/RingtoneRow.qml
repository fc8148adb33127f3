import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One selectable call tone with a play button. `choice`: { id, title, description }.
Rectangle {
    id: row
    property var choice: ({})
    property bool selected: false
    signal select()
    signal play()
    SettingsTheme { id: look }
    radius: 14
    color: selected ? AppTheme.alpha(AppTheme.primary, 0.12) : look.fieldFill
    Behavior on color { ColorAnimation { duration: 200 } }
    implicitHeight: content.implicitHeight + 20
    implicitWidth: 320

    TapHandler { onTapped: row.select() }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        Rectangle {
            width: 18; height: 18; radius: 9
            color: row.selected ? AppTheme.primary : "transparent"
            border.width: 2
            border.color: row.selected ? AppTheme.primary : look.fieldBorder
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: row.choice.title || ""; font: look.titleStyle; color: look.textPrimary; textFormat: Text.PlainText; Layout.fillWidth: true }
            Label { objectName: "ringtoneDescription"; visible: (row.choice.description || "") !== ""; text: row.choice.description || ""; font: look.captionStyle; color: look.textSecondary; textFormat: Text.PlainText; wrapMode: Text.Wrap; Layout.fillWidth: true }
        }
        ToolButton {
            objectName: "ringtonePlay"
            text: "\u25B6"
            ToolTip.visible: hovered
            ToolTip.text: "Play " + (row.choice.title || "")
            Accessible.name: "Play " + (row.choice.title || "")
            onClicked: row.play()
        }
    }
}
