import QtQuick
import QtQuick.Controls
import Zelmor

// A place from a conversation, full screen over the frame: the router's extra carries what the
// thread opened it with ({name, handle, avatar, latitude, longitude, live}).
Item {
    id: screen
    objectName: "placePage"
    property RoutePage page
    readonly property var args: page && page.extra ? page.extra : ({})

    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; AppRouter.pop() }
    Keys.onBackPressed: (event) => { event.accepted = true; AppRouter.pop() }

    PlaceScreen {
        anchors.fill: parent
        name: screen.args.name || ""
        senderHandle: screen.args.handle || ""
        senderAvatarUrl: screen.args.avatar || ""
        latitude: screen.args.latitude || 0
        longitude: screen.args.longitude || 0
        live: screen.args.live || null
        onCloseRequested: AppRouter.pop()
    }
}
