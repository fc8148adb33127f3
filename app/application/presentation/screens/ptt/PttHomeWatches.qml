import QtQuick
import Zelmor

// Interface only; the frame's background watches replace this file. The incoming-call watch
// of the root view moves in here with the frame.
Item {
    id: watches
    objectName: "ptt-home-watches"
    // Read once when the frame starts: the call and invitation watches run only with it.
    property bool callAnswer: false
    // Whether the frame is on screen and shown (a tick checks it after every wait).
    property bool mounted: true
    readonly property bool hasUnreadChat: false
    readonly property bool callScreenOpen: false
    // The call screen for the call in progress, unless one is open.
    function returnToCall() { console.error("PttHomeWatches: interface only"); return false }
    function start() { console.error("PttHomeWatches: interface only, not built") }
    function stop() { }
}
