import QtQuick

// Interface only; the real rail and sidebar replace this file.
Item {
    id: side
    objectName: extended ? "ptt-sidebar-navigation" : "ptt-rail-navigation"
    property int shownIndex: 2
    property bool onChannel: false
    // Capability key to allowed, e.g. { chat_tab: true, users_tab: true, map_tab: false }.
    property var capabilities: ({})
    property bool meNews: false
    property bool hasUnreadChat: false
    property bool leaveOutChatAndPeople: false
    property bool extended: false
    signal select(int tabIndex)
    implicitWidth: extended ? 236 : 80
    Component.onCompleted: console.error("PttHomeSideNavigation: interface only, not built")
}
