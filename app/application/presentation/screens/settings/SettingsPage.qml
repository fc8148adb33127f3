import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The settings home: the two communication switches, the theme, the kept videos, and the ways
// into the sub-pages. The controller lives exactly as long as this page.
Page {
    id: settingsPage
    objectName: "settingsPage"
    property RoutePage page
    readonly property SettingsController controller: settings
    // Rebuilt on every change of the controller, so a change of the server's flags shows then.
    property var entries: settings.allowedEntries()
    background: AppBackground {}

    SettingsController {
        id: settings
        onChanged: settingsPage.entries = settings.allowedEntries()
    }
    Component.onCompleted: {
        settings.loadWhatTheScreenNeeds()
        settings.measureKeptVideos()
    }

    function open(route, withController) {
        AppRouter.push(route, {}, withController ? settings : null)
    }

    header: Item {
        implicitHeight: pageHeader.implicitHeight
        AppSectionHeader {
            id: pageHeader
            x: 12
            width: parent.width - 24
            title: L10n.text("settings.title", L10n.revision)
            onBack: function() { AppRouter.pop() }
            ToolButton {
                objectName: "settingsReset"
                text: "\u21BB"
                ToolTip.visible: hovered
                ToolTip.text: "Reset"
                Accessible.name: "Reset"
                onClicked: resetDialog.open()
            }
        }
    }

    component GroupLabel: Label {
        Layout.fillWidth: true
        Layout.topMargin: 14
        Layout.bottomMargin: 6
        font.pixelSize: 11
        font.weight: Font.ExtraBold
        font.letterSpacing: L10n.rightToLeft ? 0 : 0.8
        color: AppTheme.onSurfaceVariant
        textFormat: Text.PlainText
        // English-only texts too start on the reading side of the page.
        horizontalAlignment: Text.AlignLeft
    }
    component TileIcon: Rectangle {
        property string glyph
        width: 36; height: 36; radius: 10
        color: AppTheme.alpha(AppTheme.primary, 0.14)
        Label { anchors.centerIn: parent; text: parent.glyph; color: AppTheme.primary; font.pixelSize: 16 }
    }
    component SwitchTile: AppCard {
        id: switchTile
        property string glyph
        property string title
        property string subtitle
        property int subtitleLines: 1
        property bool value
        signal changeTo(bool on)
        Layout.fillWidth: true
        implicitHeight: switchRow.implicitHeight + 20
        Accessible.role: Accessible.CheckBox
        Accessible.name: title + ", " + subtitle
        Accessible.checkable: true
        Accessible.checked: value
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: switchTile.changeTo(!switchTile.value) }
        RowLayout {
            id: switchRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 12
            TileIcon { glyph: switchTile.glyph }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: switchTile.title; font.bold: true; color: AppTheme.onSurface; elide: Text.ElideRight; Layout.fillWidth: true; textFormat: Text.PlainText; horizontalAlignment: Text.AlignLeft; Accessible.ignored: true }
                Label { text: switchTile.subtitle; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; wrapMode: Text.Wrap; maximumLineCount: switchTile.subtitleLines; elide: Text.ElideRight; Layout.fillWidth: true; textFormat: Text.PlainText; horizontalAlignment: Text.AlignLeft; Accessible.ignored: true }
            }
            Switch {
                objectName: switchTile.objectName + "-switch"
                checked: switchTile.value
                Accessible.ignored: true
                onToggled: switchTile.changeTo(checked)
            }
        }
    }
    component NavTile: AppCard {
        id: navTile
        property string glyph
        property string title
        property string subtitle
        signal activated()
        Layout.fillWidth: true
        implicitHeight: navRow.implicitHeight + 20
        Accessible.role: Accessible.Button
        Accessible.name: title
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: navTile.activated() }
        RowLayout {
            id: navRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 12
            TileIcon { glyph: navTile.glyph }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: navTile.title; font.bold: true; color: AppTheme.onSurface; elide: Text.ElideRight; Layout.fillWidth: true; textFormat: Text.PlainText; horizontalAlignment: Text.AlignLeft }
                Label { text: navTile.subtitle; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; elide: Text.ElideRight; Layout.fillWidth: true; textFormat: Text.PlainText; horizontalAlignment: Text.AlignLeft }
            }
            Label { text: LayoutMirroring.enabled ? "\u2039" : "\u203A"; font.pixelSize: 22; color: AppTheme.onSurfaceVariant }
        }
    }

    Flickable {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(list.width >= 600 ? 760 : list.width, list.width) - 32
            x: (list.width - width) / 2
            y: 8
            spacing: 8

            RestrictionNotice {
                Layout.fillWidth: true
                visible: implicitHeight > 0
            }

            GroupLabel { text: "APPEARANCE" }
            SwitchTile {
                objectName: "themeTile"
                glyph: settings.darkTheme ? "\u263E" : "\u2600"
                title: "Dark mode"
                subtitle: settings.darkTheme ? "Using dark app theme" : "Using light app theme"
                value: settings.darkTheme
                onChangeTo: function(on) { settings.setThemeModeNamed(on ? "dark" : "light") }
            }

            GroupLabel { text: "VOICE AND SOUND" }
            SwitchTile {
                objectName: "receiveWhisperTile"
                glyph: "\u{1F442}"
                title: "Receive whisper"
                subtitle: "Let people speak privately to you"
                value: settings.flags["whisper"] === true
                onChangeTo: function(on) { settings.toggleReceiveWhisper(on) }
            }
            SwitchTile {
                objectName: "callsOnChannelTile"
                glyph: "\u260E"
                title: "Calls while I am on a channel"
                subtitle: "This only holds against people at your rank or below. Anybody ranked above you, or on a team ranked above yours, can still call you."
                subtitleLines: 3
                value: settings.flags["calls_on_channel"] === true
                onChangeTo: function(on) { settings.toggleCallsWhileOnAChannel(on) }
            }
            NavTile {
                objectName: "soundsEntry"
                glyph: "\u266B"
                title: "Sounds"
                subtitle: "Ringtone, app sounds and connection warnings"
                onActivated: settingsPage.open("settings_sounds", true)
            }
            NavTile {
                objectName: "ttsEntry"
                visible: settingsPage.entries.tts === true
                glyph: "\u{1F5E3}"
                title: L10n.text("settings.tts", L10n.revision)
                subtitle: L10n.text("settings.ttsSubtitle", L10n.revision)
                onActivated: settingsPage.open("settings_tts", true)
            }

            GroupLabel { text: "SAFETY AND PRIVACY" }
            NavTile {
                objectName: "privacyEntry"
                glyph: "\u{1F512}"
                title: "Privacy & Security"
                subtitle: "Blocked users and profile picture"
                onActivated: settingsPage.open("settings_privacy", true)
            }
            NavTile {
                objectName: "keptVideosTile"
                glyph: "\u25B6"
                title: "Videos kept on this phone"
                subtitle: settings.keptVideosLine
                onActivated: removeKeptDialog.open()
            }
            NavTile {
                objectName: "safetyEntry"
                visible: settingsPage.entries.safety === true
                glyph: "\u26A0"
                title: L10n.text("settings.safety", L10n.revision)
                subtitle: L10n.text("settings.safetySubtitle", L10n.revision)
                onActivated: settingsPage.open("settings_safety", true)
            }

            GroupLabel { objectName: "messagesGroup"; visible: settingsPage.entries.messages === true; text: "MESSAGES" }
            NavTile {
                objectName: "preparedMessagesEntry"
                visible: settingsPage.entries.messages === true
                glyph: "\u2709"
                title: L10n.text("settings.preparedMessages", L10n.revision)
                subtitle: L10n.text("settings.preparedMessagesSubtitle", L10n.revision)
                onActivated: settingsPage.open("settings_prepared_messages", false)
            }

            GroupLabel { text: "ABOUT" }
            NavTile {
                objectName: "aboutEntry"
                glyph: "\u2139"
                title: "About this app"
                subtitle: "Version, and what the map is drawn from"
                onActivated: settingsPage.open("settings_about", false)
            }
            Item { implicitHeight: 24 }
        }
    }

    Dialog {
        id: resetDialog
        objectName: "resetDialog"
        anchors.centerIn: parent
        width: Math.min(400, settingsPage.width - 24)
        modal: true
        title: "Restore defaults?"
        Label { width: parent.width; wrapMode: Text.Wrap; text: "All settings will be reset to default values. Are you sure?"; textFormat: Text.PlainText }
        footer: DialogButtonBox {
            Button { objectName: "resetCancel"; text: "Cancel"; flat: true; onClicked: resetDialog.close() }
            Button {
                objectName: "resetConfirm"
                text: "Confirm"
                highlighted: true
                onClicked: { resetDialog.close(); settings.resetToDefaults() }
            }
        }
    }
    Dialog {
        id: removeKeptDialog
        objectName: "removeKeptDialog"
        anchors.centerIn: parent
        width: Math.min(400, settingsPage.width - 24)
        modal: true
        title: "Remove kept videos?"
        Label { width: parent.width; wrapMode: Text.Wrap; text: "They stay in the conversations they were sent in and can be fetched again."; textFormat: Text.PlainText }
        footer: DialogButtonBox {
            Button { objectName: "keepThem"; text: "Keep them"; flat: true; onClicked: removeKeptDialog.close() }
            Button {
                objectName: "removeKept"
                text: "Remove"
                highlighted: true
                onClicked: { removeKeptDialog.close(); settings.removeKeptVideos() }
            }
        }
    }
}
