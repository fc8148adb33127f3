import QtQuick

// Interface only; the real bar replaces this file.
Item {
    id: bar
    objectName: "ptt-animated-bottom-navigation-bar"
    property int selectedTab: 2
    // Capability key to allowed, e.g. { chat_tab: true, users_tab: true, map_tab: false }.
    property var capabilities: ({})
    property bool meNews: false
    property bool hasUnreadChat: false
    signal select(int tabIndex)
    implicitHeight: 76
    Component.onCompleted: console.error("PttHomeNavigationBar: interface only, not built")
}
