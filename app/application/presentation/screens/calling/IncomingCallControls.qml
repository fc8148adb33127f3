import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Decline and Answer (a button, or the slide on a narrow window), and "Decline and say why".
ColumnLayout {
    id: controls
    property CallPalette callPalette
    property bool busy: false
    property bool narrow: false
    property bool compact: false
    signal answer()
    signal decline()
    signal declineWithAReason()
    readonly property bool sliding: narrow && !compact
    // The slide was used but the answer did not go on: ready again.
    function giveTheSlideBack() { if (slideLoader.item) slideLoader.item.reset() }

    spacing: 10
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: controls.compact ? 24 : 56
        CallRoundButton {
            Layout.alignment: controls.sliding ? Qt.AlignBottom : Qt.AlignVCenter
            Layout.bottomMargin: controls.sliding ? 6 : 0
            key: "call-decline"
            callPalette: controls.callPalette
            compact: controls.compact
            colour: controls.callPalette.red
            icon: "\u260E"
            label: "Decline"
            hint: "Turn down this call"
            enabledAction: !controls.busy
            onTapped: controls.decline()
        }
        Loader {
            id: slideLoader
            active: controls.sliding
            visible: active
            sourceComponent: SlideToAnswer {
                callPalette: controls.callPalette
                enabled: !controls.busy
                onAnswer: controls.answer()
            }
        }
        CallRoundButton {
            visible: !controls.sliding
            key: "call-answer"
            callPalette: controls.callPalette
            compact: controls.compact
            colour: controls.callPalette.green
            icon: "\u260E"
            label: "Answer"
            hint: "Take this call"
            enabledAction: !controls.busy
            onTapped: controls.answer()
        }
    }
    Button {
        objectName: "decline-with-a-reason"
        visible: !controls.compact
        Layout.alignment: Qt.AlignHCenter
        flat: true
        enabled: !controls.busy
        text: "\uD83D\uDCAC  Decline and say why"
        Material.foreground: "#F5C451"
        onClicked: controls.declineWithAReason()
    }
}
