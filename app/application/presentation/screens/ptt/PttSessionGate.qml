import QtQuick
import Zelmor

// The route "/ptt": holds nothing of its own and shows the signed-in frame, handing it the
// route's page (and with it the route's notices holder).
FocusScope {
    id: gate
    objectName: "ptt-session-gate"
    property RoutePage page
    focus: true

    // The ongoing-call bar's way back to the call.
    function returnToCall() { return homeShell.returnToCall() }

    PttHomeShell {
        id: homeShell
        anchors.fill: parent
        page: gate.page
        focus: true
    }
}
