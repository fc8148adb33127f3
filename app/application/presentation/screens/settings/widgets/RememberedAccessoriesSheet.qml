import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The accessories that are remembered but not connected, as the page listed them when the sheet
// opened; "Let go" forgets one and closes the sheet.
SettingsBottomSheet {
    id: sheet
    objectName: "rememberedSheet"
    property SettingsHotkeysState hotkeys
    property var entries: []

    function openWith(list) {
        entries = list
        open()
    }

    Connections {
        target: sheet.hotkeys
        function onLetGoDone() { if (sheet.opened) sheet.close() }
    }

    contentComponent: Component {
        ColumnLayout {
            spacing: 10
            SettingsTheme { id: look }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: "Waiting for their accessory"
                font.pixelSize: 18
                font.weight: Font.Bold
                color: look.textPrimary
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                wrapMode: Text.Wrap
                text: "Connect one and its buttons work again, exactly as they were. Letting one go clears the buttons set on it."
                font: look.captionStyle
                color: look.textSecondary
                horizontalAlignment: Text.AlignLeft
            }
            Repeater {
                model: sheet.entries
                RowLayout {
                    id: entry
                    required property var modelData
                    objectName: "rememberedEntry-" + modelData.stableId
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 16
                    spacing: 12
                    Label { text: "\u{1F3A7}"; font.pixelSize: 18; opacity: 0.55 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: entry.modelData.name; textFormat: Text.PlainText; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
                        Label { visible: text !== ""; objectName: "rememberedLine"; text: entry.modelData.line; textFormat: Text.PlainText; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignLeft }
                    }
                    Button {
                        objectName: "letGoButton"
                        flat: true
                        text: "Let go"
                        onClicked: sheet.hotkeys.letGo(entry.modelData.stableId)
                    }
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
