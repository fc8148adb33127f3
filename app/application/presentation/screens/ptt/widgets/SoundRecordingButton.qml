import QtQuick
import QtQuick.Window
import Zelmor

// The talk orb: press and hold to talk. The whole box takes pointers, the margin included.
// Hosts give onStart/onStop, pressEnabled and the look flags; capture stays off.
TalkPressArea {
    id: control

    // The window whose size sets the orb's size class.
    property real windowWidth: Window.width
    property real windowHeight: Window.height
    readonly property var orb: PttViews.orbSize(windowWidth, windowHeight)
    readonly property real core: orb.core
    readonly property real sizeScale: orb.scale

    readonly property color accent: look === "active" ? "#40C4FF"
        : look === "whisper" ? "#FF6E40"
        : look === "blocked" ? "#FF5252"
        : look === "disabled" ? "#9E9E9E"
        : (AppTheme.dark ? "#FFFFFF" : AppTheme.onSurface)
    readonly property real amp: Math.min(0.12, 0.0035 * level)
    readonly property var fillAlphas: look === "active" ? [0.1 * amp, 0.11 + 0.35 * amp, 0.40 + amp]
        : look === "whisper" ? [0.1 * amp, 0.10 + 0.35 * amp, 0.38 + amp]
        : look === "blocked" ? [0.1 * amp, 0.11 + 0.35 * amp, 0.42 + amp]
        : look === "disabled" ? [0, 0.055, 0.16]
        : [0, 0.08, 0.24]
    readonly property bool lit: active || blocked || whisperActive

    implicitWidth: (80 + core) * sizeScale
    implicitHeight: (core + 100) * sizeScale
    width: implicitWidth
    height: implicitHeight
    disableAudioCapture: true

    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Accessible.onPressAction: {}

    SignalWaveItem {
        id: wave
        objectName: "ptt-signal-wave"
        anchors.centerIn: parent
        width: control.width * 1.2
        height: width
        unit: control.width
        amps: control.orderedAmps
        accent: control.accent
        levelFraction: control.level / 60
        active: control.active
        visible: control.active
        phase: control.phase
    }

    Item {
        id: orbItem
        objectName: "ptt-button-core"
        // Follows the level's own steps: an easing here would draw every frame of the display.
        property real diameter: (control.core + (control.active ? 8 : 0) + 0.35 * control.level) * control.sizeScale
        anchors.centerIn: parent
        width: diameter
        height: diameter

        // Painted once at the resting size and scaled with the level: repainting it at every
        // step of the swell costs a software-rendered frame its budget.
        TalkOrbFace {
            readonly property real restDiameter: control.core * control.sizeScale
            anchors.centerIn: parent
            width: restDiameter + 2 * glowRadius
            height: width
            scale: orbItem.diameter / restDiameter
            diameter: restDiameter
            accent: control.accent
            fillAlphas: control.fillAlphas
            rimAlpha: control.lit ? 0.22 : (control.pressEnabled ? 0.15 : 0.10)
            rimWidth: control.active ? 1.0 : 0.7
            glowAlpha: control.lit ? 0.075 : 0.026
            glowRadius: control.active ? 18 : 11
        }
        WalkieTalkieMark {
            anchors.centerIn: parent
            width: Math.max(0, Math.min(96, orbItem.diameter - 64))
            height: width
            color: AppTheme.onSurface
        }
    }

    Item {
        id: bubble
        objectName: "ptt-button-blocked-opacity"
        x: 8
        y: 190
        width: control.width - 16
        height: bubbleText.implicitHeight + 12
        opacity: control.messageShown ? 1 : 0
        scale: control.messageShown ? 1.0 : 0.96
        Behavior on opacity { NumberAnimation { duration: 120 } }
        Behavior on scale { NumberAnimation { duration: 120 } }
        visible: opacity > 0
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 2
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.28)
        }
        Rectangle {
            objectName: "ptt-button-blocked-message"
            anchors.fill: parent
            radius: 8
            color: AppTheme.alpha(AppTheme.inverseSurface, 0.92)
            border.width: 1
            border.color: AppTheme.alpha(control.accent, 0.3)
        }
        Text {
            id: bubbleText
            objectName: "ptt-button-blocked-text"
            anchors.centerIn: parent
            width: parent.width - 12
            text: control.blockedMessage.trim()
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 11
            font.bold: true
            color: AppTheme.onInverseSurface
        }
    }
}
