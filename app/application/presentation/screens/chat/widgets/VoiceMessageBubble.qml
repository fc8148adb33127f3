import QtQuick
import QtQuick.Controls
import Zelmor

// The body of a voice message: a play button, the level bars coloured up to the played part
// (tap or drag on them to seek while it is the current one) and the length or position.
Item {
    id: bubble
    objectName: "voice-bubble-" + messageId
    property ChatThreadPort port
    property var messageId: 0
    // The attachment's length (ms) and level digits.
    property real lengthMs: 0
    property string levels: ""
    // False makes the bubble inert (no playable track).
    property bool hasTrack: true
    // Drawn on the primary colour of the user's own bubble.
    property bool drawnOnAccent: false
    property color ink: AppTheme.onSurfaceVariant

    readonly property VoicePlayback player: VoicePlayback
    readonly property bool isTheOne: hasTrack && player.currentId === messageId && player.hasCurrent
    readonly property real length: isTheOne && player.whole > 0 ? player.whole : lengthMs
    readonly property real progress: isTheOne ? player.through : 0
    readonly property bool playing: isTheOne && player.playing
    readonly property bool loading: isTheOne && player.loading
    readonly property string clock: length <= 0 ? "0:00" : player.clockOf(progress > 0 ? length * progress : length)
    readonly property color accent: drawnOnAccent ? AppTheme.onPrimary : AppTheme.primary
    // The player tells its position only a few times a second; in between the played part moves
    // on by the clock, so the bars follow the sound with every frame. At most a quarter second
    // ahead of the last position told.
    property real movedOn: 0
    readonly property real shownProgress: length > 0 ? Math.min(1, progress + Math.min(movedOn, 250 / length)) : progress
    onProgressChanged: movedOn = 0

    FrameAnimation {
        running: bubble.playing && !bubble.loading && !bubble.player.holding && bubble.length > 0
        onRunningChanged: bubble.movedOn = 0
        onTriggered: bubble.movedOn += frameTime * 1000 * bubble.player.speed / bubble.length
    }

    width: 232
    height: 44

    // The play button: a 40 px circle; a spinner while loading.
    Item {
        id: play
        objectName: "voice-play-" + bubble.messageId
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter
        enabled: bubble.hasTrack
        opacity: enabled ? 1 : 0.5
        Accessible.role: Accessible.Button
        Accessible.name: bubble.playing ? "Pause" : "Play"
        Rectangle { anchors.fill: parent; radius: 20; color: Qt.rgba(bubble.accent.r, bubble.accent.g, bubble.accent.b, 0.16) }
        BusyIndicator { anchors.fill: parent; running: bubble.loading; visible: running }
        // Play and pause cross-fade in 140 ms.
        PlayPauseGlyph {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 1
            color: bubble.accent
            size: 15
            opacity: !bubble.loading && !bubble.playing ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 140 } }
        }
        PlayPauseGlyph {
            anchors.centerIn: parent
            pause: true
            color: bubble.accent
            size: 14
            opacity: !bubble.loading && bubble.playing ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 140 } }
        }
        TapHandler { onTapped: if (bubble.port) bubble.port.pressVoice(bubble.messageId) }
    }

    Column {
        x: play.width + 10
        width: bubble.width - play.width - 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        VoiceBars {
            id: bars
            objectName: "voice-bars-" + bubble.messageId
            width: parent.width
            height: 30
            levels: bubble.levels
            progress: bubble.shownProgress
            playedColor: bubble.accent
            restColor: Qt.rgba(bubble.ink.r, bubble.ink.g, bubble.ink.b, 0.34)
            // Seeking only on the current track: a tap seeks there, a drag moves the shown progress.
            function fraction(x) { return width > 0 ? Math.max(0, Math.min(1, x / width)) : 0 }
            TapHandler {
                enabled: bubble.isTheOne
                onPressedChanged: if (pressed) { bubble.player.holdAt(bars.fraction(point.position.x)); bubble.player.letGo() }
            }
            DragHandler {
                enabled: bubble.isTheOne
                target: null
                yAxis.enabled: false
                onCentroidChanged: if (active) bubble.player.holdAt(bars.fraction(centroid.position.x))
                onActiveChanged: if (!active) bubble.player.letGo()
            }
        }
        Text {
            objectName: "voice-clock-" + bubble.messageId
            text: bubble.clock
            color: bubble.ink
            font.pixelSize: 12
        }
    }
}
