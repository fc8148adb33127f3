import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

ColumnLayout {
    id: section
    property SettingsController controller
    readonly property var flags: controller ? controller.flags : ({})
    spacing: 6
    SettingsTheme { id: look }
    SoundsSectionState { id: tones; controller: section.controller }

    // The cue switches by group: [group, title, subtitle, key, controller operation].
    readonly property var cueGroups: [
        { name: "Calls", rows: [
            ["Incoming call", "Ring while a call is coming in", "sound_incoming_call", "toggleSoundIncomingCall"],
            ["Calling out", "Beep while you wait for them to answer", "sound_call_ringback", "toggleSoundCallRingback"],
            ["Call connected", "A short tone the moment the line opens", "sound_call_connected", "toggleSoundCallConnected"] ] },
        { name: "Messages", rows: [
            ["New private message", "Sent to you alone", "sound_message_private", "toggleSoundPrivateMessage"],
            ["New channel message", "In the channel you are on", "sound_message_channel", "toggleSoundChannelMessage"],
            ["New team message", "In your team", "sound_message_team", "toggleSoundTeamMessage"],
            ["New branch message", "Across the whole branch", "sound_message_branch", "toggleSoundBranchMessage"],
            ["Message sent", "When your own message goes out", "sound_sent", "toggleSoundSent"] ] },
        { name: "Talking", rows: [
            ["Press to talk", "When you press to talk", "sound_ptt_hold", "toggleSoundPttHold"],
            ["Release to talk", "When you let go", "sound_ptt_release", "toggleSoundPttRelease"],
            ["Someone whispers to you", "When somebody speaks to you alone", "sound_whisper", "toggleSoundWhisper"],
            ["Someone raises their hand", "When somebody asks to be heard", "sound_hand_raised", "toggleSoundHandRaised"] ] },
        { name: "Channel", rows: [
            ["Channel change", "When you switch channel", "sound_channel_change", "toggleSoundChannelChange"],
            ["Channel tuner click", "While you turn the tuner", "sound_dial_tick", "toggleSoundDialTick"],
            ["Someone joins or leaves", "When the people on your channel change", "sound_channel_presence", "toggleSoundChannelPresence"] ] },
        { name: "Alerts", rows: [
            ["Incoming alert", "Notices and app alerts", "sound_notification", "toggleSoundNotification"],
            ["SOS alert", "When an SOS is sent", "sound_sos_alert", "toggleSoundSosAlert"] ] }
    ]

    component GroupLabel: Label {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        font.pixelSize: 11
        font.weight: Font.ExtraBold
        font.letterSpacing: L10n.rightToLeft ? 0 : 0.8
        color: AppTheme.onSurfaceVariant
        horizontalAlignment: Text.AlignLeft
    }
    // A framed row: the switch, or a tap anywhere else, flips it.
    component SoundCueTile: Rectangle {
        id: cue
        property string title
        property string subtitle
        property bool value
        signal change(bool on)
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        implicitHeight: cueRow.implicitHeight + 14
        radius: 12
        color: "transparent"
        border.color: look.fieldBorder
        Accessible.role: Accessible.CheckBox
        Accessible.name: title
        Accessible.checkable: true
        Accessible.checked: value
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: cue.change(!cue.value) }
        RowLayout {
            id: cueRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 6
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Label { text: cue.title; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft; Accessible.ignored: true }
                Label { text: cue.subtitle; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignLeft; Accessible.ignored: true }
            }
            Switch {
                objectName: cue.objectName + "-switch"
                scale: 0.85
                checked: cue.value
                Accessible.ignored: true
                onToggled: cue.change(checked)
            }
        }
    }

    TonePicker {
        objectName: "ringtonePicker"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        heading: "When somebody calls you"
        explanation: "Rings on this device while a call is coming in."
        choices: tones.ringtones
        selectedId: section.controller ? tones.shownRingtone(section.controller.callRingtone) : ""
        onChange: function(id) { tones.chooseRingtone(id) }
        onPreview: function(id) { tones.previewRingtone(id) }
    }
    TonePicker {
        objectName: "ringbackPicker"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        heading: "While you are calling"
        explanation: "Plays quietly to you while the other phone rings, so you can tell the call has actually started."
        choices: tones.ringbacks
        selectedId: section.controller ? tones.shownRingback(section.controller.callRingback) : ""
        onChange: function(id) { tones.chooseRingback(id) }
        onPreview: function(id) { tones.previewRingback(id) }
    }

    GroupLabel { text: "SOUNDS" }
    TinySwitchTile {
        objectName: "soundsTile"
        Layout.fillWidth: true
        title: "App sounds"
        subtitle: "Turn every app sound below on or off"
        value: section.flags["sounds"] === true
        onToggled: function(on) { section.controller.toggleSounds(on) }
    }
    Repeater {
        model: section.flags["sounds"] === true ? section.cueGroups : []
        ColumnLayout {
            id: group
            required property var modelData
            Layout.fillWidth: true
            spacing: 6
            GroupLabel { text: group.modelData.name.toUpperCase() }
            Repeater {
                model: group.modelData.rows
                SoundCueTile {
                    required property var modelData
                    objectName: "cue-" + modelData[2]
                    title: modelData[0]
                    subtitle: modelData[1]
                    value: section.flags[modelData[2]] === true
                    onChange: function(on) { section.controller[modelData[3]](on) }
                }
            }
        }
    }

    GroupLabel { text: "CONNECTION" }
    TinySwitchTile {
        objectName: "connectedHeadsetTile"
        Layout.fillWidth: true
        title: "Use a connected headset"
        subtitle: "Calls and channels play through a wired or Bluetooth headset while one is connected. You can still move the sound yourself, and it stays where you put it."
        value: section.flags["sound_to_connected_device"] === true
        onToggled: function(on) { section.controller.setSoundToConnectedAccessory(on) }
    }
    TinySwitchTile {
        objectName: "connectionWarningsTile"
        Layout.fillWidth: true
        title: "Connection warnings"
        subtitle: "Tell me when the connection is poor"
        value: section.flags["connection_warnings"] === true
        onToggled: function(on) { section.controller.toggleConnectionWarnings(on) }
    }
}
