import QtQuick
import Zelmor

// The frame's background watches: unread chat, the device's sign-in, and (with the call-answer
// capability at start) incoming calls and invitations. The frame starts them at the end of its
// start-up and stops them when it goes; they open the call and invitation screens over it.
Item {
    id: watches
    objectName: "ptt-home-watches"
    // Read once when the frame starts: the call and invitation watches run only with it.
    property bool callAnswer: false
    // Whether the frame is on screen and shown (a tick checks it after every wait).
    property bool mounted: true
    readonly property bool hasUnreadChat: core.hasUnreadChat
    readonly property bool callScreenOpen: core.callScreenOpen
    // The watches' own state object, for tests and the frame's diagnostics.
    readonly property QtObject controller: core

    // The call screen for the call in progress, unless one is open.
    function returnToCall() { return core.returnToCall() }
    function start() { core.start(watches.callAnswer) }
    function stop() { core.stop() }

    PttHomeWatchesController {
        id: core
        mounted: watches.mounted
    }
}
