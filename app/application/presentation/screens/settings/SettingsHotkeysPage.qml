import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// "Hotkeys": the phone's own PTT and SOS keys, and the buttons learned on each accessory.
// Reached by its route name only.
SettingsScaffold {
    id: hotkeysPage
    objectName: "settingsHotkeysPage"
    property RoutePage page
    readonly property SettingsController controller: page ? page.inputs.controller : null
    title: "Hotkeys"
    SettingsTheme { id: look }
    SettingsHotkeysState { id: keysState; controller: hotkeysPage.controller }

    component SectionHeading: RowLayout {
        id: heading
        property string glyph
        property string title
        property string subtitle
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        spacing: 10
        Label { text: heading.glyph; font.pixelSize: 18; color: AppTheme.primary; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label { objectName: "headingTitle"; text: heading.title; textFormat: Text.PlainText; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
            Label { text: heading.subtitle; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignLeft }
        }
    }
    component HotkeyRow: AppCard {
        id: row
        property string glyph
        property string title
        property string value
        // With a clear button in place of the chevron.
        property bool clearable: false
        signal tapped()
        signal cleared()
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        implicitHeight: rowLine.implicitHeight + 20
        Accessible.role: Accessible.Button
        Accessible.name: title + ", " + value
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: row.tapped() }
        RowLayout {
            id: rowLine
            anchors.fill: parent
            anchors.margins: 10
            spacing: 12
            Label { text: row.glyph; font.pixelSize: 18; color: AppTheme.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: row.title; textFormat: Text.PlainText; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
                Label { objectName: "rowValue"; text: row.value; textFormat: Text.PlainText; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
            }
            ToolButton {
                objectName: "clearButton"
                visible: row.clearable
                text: "\u2715"
                ToolTip.visible: hovered
                ToolTip.text: "Clear"
                Accessible.name: "Clear"
                onClicked: row.cleared()
            }
            Label { visible: !row.clearable; text: LayoutMirroring.enabled ? "\u2039" : "\u203A"; font.pixelSize: 22; color: AppTheme.onSurfaceVariant }
        }
    }
    component Paragraph: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        wrapMode: Text.Wrap
        font: look.captionStyle
        color: look.textSecondary
        horizontalAlignment: Text.AlignLeft
    }

    Flickable {
        objectName: "hotkeysList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            y: 8
            width: parent.width
            spacing: 8

            Paragraph {
                objectName: "hotkeysExplainer"
                text: "A button belongs to what it is on. The phone answers its own keys and a headset answers its own, so both work at the same time and you can use whichever is in your hand."
            }
            SectionHeading { glyph: "\u{1F4F1}"; title: "This phone"; subtitle: "Its own buttons — volume, camera, search." }
            HotkeyRow {
                objectName: "pttHotkeyRow"
                glyph: "\u2328"
                title: L10n.text("settings.pttHotkey", L10n.revision)
                value: keysState.pttValue
                onTapped: AppRouter.push("settings_ptt_hotkey", {}, hotkeysPage.controller)
            }
            HotkeyRow {
                objectName: "sosHotkeyRow"
                glyph: "\u{1F198}"
                title: L10n.text("settings.sosHotkey", L10n.revision)
                value: keysState.sosValue
                onTapped: AppRouter.push("settings_sos_hotkey", {}, hotkeysPage.controller)
            }

            Repeater {
                model: keysState.connected
                ColumnLayout {
                    id: accessory
                    required property var modelData
                    objectName: "accessory-" + modelData.stableId
                    Layout.fillWidth: true
                    spacing: 8
                    SectionHeading {
                        glyph: accessory.modelData.wired ? "\u{1F3A7}" : "\u16D2"
                        title: accessory.modelData.name
                        subtitle: accessory.modelData.wired ? "Wired, connected" : "Bluetooth, connected"
                    }
                    HotkeyRow {
                        objectName: "accessoryPttRow"
                        glyph: "\u2328"
                        title: "Push to talk"
                        value: accessory.modelData.pttLabel !== "" ? accessory.modelData.pttLabel : "Not set"
                        clearable: accessory.modelData.pttLabel !== ""
                        onTapped: buttonSheet.openFor(accessory.modelData.stableId, "ptt")
                        onCleared: keysState.clearButton(accessory.modelData.stableId, "ptt")
                    }
                    HotkeyRow {
                        objectName: "accessorySosRow"
                        glyph: "\u{1F198}"
                        title: "SOS"
                        value: accessory.modelData.sosLabel !== "" ? accessory.modelData.sosLabel : "Not set"
                        clearable: accessory.modelData.sosLabel !== ""
                        onTapped: buttonSheet.openFor(accessory.modelData.stableId, "sos")
                        onCleared: keysState.clearButton(accessory.modelData.stableId, "sos")
                    }
                }
            }
            Paragraph {
                objectName: "nothingConnected"
                Layout.topMargin: 10
                visible: keysState.connected.length === 0
                text: "Nothing is connected. Plug in a headset, or connect one over Bluetooth, and its buttons appear here."
            }
            Item { implicitHeight: 4 }
            HotkeyRow {
                objectName: "rememberedRow"
                visible: keysState.remembered.length > 0
                glyph: "\u{1F558}"
                title: keysState.rememberedTitle
                value: "Their buttons are waiting"
                onTapped: rememberedSheet.openWith(keysState.remembered)
            }
            HotkeyRow {
                objectName: "accessoryControlsRow"
                glyph: "\u{1F50E}"
                title: "What the phone can see"
                value: "Devices, transports and presses"
                onTapped: AppRouter.push("settings_accessory_controls")
            }
        }
    }

    AccessoryButtonSheet { id: buttonSheet }
    RememberedAccessoriesSheet { id: rememberedSheet; hotkeys: keysState }
}
