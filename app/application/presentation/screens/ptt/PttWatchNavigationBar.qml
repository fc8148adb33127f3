import QtQuick

// Interface only; the real watch bar replaces this file.
Item {
    id: bar
    objectName: "ptt-watch-navigation-bar"
    property int selectedTab: 2
    property bool onChannel: false
    // Capability key to allowed, e.g. { chat_tab: true, users_tab: true, map_tab: false }.
    property var capabilities: ({})
    property bool meNews: false
    property bool hasUnreadChat: false
    signal select(int tabIndex)
    implicitHeight: 48
    Component.onCompleted: console.error("PttWatchNavigationBar: interface only, not built")
}
