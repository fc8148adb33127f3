import QtQuick
import Zelmor

// The voice strip of the home shell (seat 0) and of any place that holds a seat: it shows while a
// voice message is current and its seat draws; otherwise it takes no room.
Item {
    id: bar
    objectName: "voice-player-bar"
    property int priority: 0
    property real padLeft: 8
    property real padTop: 6
    property real padRight: 8
    property real padBottom: 0
    property Item behind: null
    readonly property bool shows: VoicePlayback.hasCurrent && seat.draws

    VoiceSeat { id: seat; priority: bar.priority }
    visible: shows
    implicitHeight: shows ? glass.implicitHeight : 0
    height: implicitHeight

    TopGlass {
        id: glass
        visible: bar.shows
        width: bar.width
        behind: bar.behind
        marginLeft: bar.padLeft
        marginTop: bar.padTop
        marginRight: bar.padRight
        marginBottom: bar.padBottom
        progress: VoicePlayback.through
        onHold: (fraction) => VoicePlayback.holdAt(fraction)
        onLetGo: VoicePlayback.letGo()
        VoiceLine { width: glass.width - glass.marginLeft - glass.marginRight }
    }
}
