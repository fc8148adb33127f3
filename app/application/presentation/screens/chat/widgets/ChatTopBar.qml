import QtQuick
import Zelmor

// The thread's top strip: the pinned messages and, while a voice message is current and this
// bar's seat (priority 1) draws, the line of that voice message with its progress.
Item {
    id: top
    objectName: "chat-top-bar"
    property var pins: []
    property Item behind: null
    signal openPin(var messageId)
    signal openVoice(var messageId)

    VoiceSeat { id: seat; priority: 1 }
    readonly property bool voiceShows: VoicePlayback.hasCurrent && seat.draws
    readonly property bool anything: pins.length > 0 || voiceShows
    visible: anything
    implicitHeight: anything ? glass.implicitHeight : 0
    height: implicitHeight

    TopGlass {
        id: glass
        visible: top.anything
        width: top.width
        behind: top.behind
        progress: top.voiceShows ? VoicePlayback.through : -1
        onHold: (fraction) => VoicePlayback.holdAt(fraction)
        onLetGo: VoicePlayback.letGo()
        PinnedMessageBar {
            width: glass.width - glass.marginLeft - glass.marginRight
            pins: top.pins
            onOpen: (id) => top.openPin(id)
        }
        Item {
            visible: top.pins.length > 0 && top.voiceShows
            width: glass.width - glass.marginLeft - glass.marginRight
            height: visible ? 1 : 0
            Rectangle {
                x: 10
                width: parent.width - 20
                height: 0.8
                color: Qt.rgba(AppTheme.onSurface.r, AppTheme.onSurface.g, AppTheme.onSurface.b, 0.08)
            }
        }
        VoiceLine {
            visible: top.voiceShows
            height: visible ? implicitHeight : 0
            width: glass.width - glass.marginLeft - glass.marginRight
            tapAction: (id) => top.openVoice(id)
        }
    }
}
