import QtQuick
import Zelmor

// End, microphone and loudspeaker.
Flow {
    id: controls
    property CallPalette callPalette
    property bool busy: false
    property bool muted: false
    property bool speakerOn: false
    property bool speakerAvailable: true
    property bool compact: false
    signal hangUp()
    signal toggleMute()
    signal toggleSpeaker()

    spacing: 28
    CallRoundButton {
        key: "call-end"
        callPalette: controls.callPalette
        compact: controls.compact
        colour: controls.callPalette.red
        icon: "\u260E"
        label: "End"
        hint: "Hang up"
        enabledAction: !controls.busy
        onTapped: controls.hangUp()
    }
    CallRoundButton {
        key: "call-mute"
        callPalette: controls.callPalette
        compact: controls.compact
        active: controls.muted
        colour: controls.muted ? "#6B7280" : controls.callPalette.surface
        icon: controls.muted ? "\uD83D\uDD07" : "\uD83C\uDF99"
        label: controls.muted ? "Muted" : "Mute"
        hint: controls.muted ? "Your microphone is off. Turn it back on" : "Turn your microphone off"
        onTapped: controls.toggleMute()
    }
    CallRoundButton {
        key: "call-speaker"
        callPalette: controls.callPalette
        compact: controls.compact
        active: controls.speakerOn
        enabledAction: controls.speakerAvailable
        colour: controls.speakerOn ? controls.callPalette.green : controls.callPalette.surface
        icon: controls.speakerOn ? "\uD83D\uDD0A" : "\uD83C\uDFA7"
        label: controls.speakerOn ? "Speaker" : "Earpiece"
        hint: controls.speakerOn ? "Sound is on the loudspeaker. Switch to the earpiece" : "Sound is on the earpiece. Switch to the loudspeaker"
        onTapped: controls.toggleSpeaker()
    }
}
