import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The signed-in frame: five tabs (Chat, People, Talk, Map, Me), each built on its first visit,
// the navigation the width calls for, the voice strip above the tabs, the back handling and the
// background watches. Full-screen pages are pushed over it by the router and popped back.
FocusScope {
    id: shell
    objectName: "ptt-home-shell"

    property RoutePage page
    // The route's notices holder: the Me badge and the talk page's due notices.
    readonly property var notices: page ? page.provided() : null
    readonly property PttHomeShellState frame: frameState
    readonly property PttHomeWatches watches: homeWatches

    focus: true
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    // The ongoing-call bar's tap comes here (the bar stands above every page).
    function returnToCall() { return homeWatches.returnToCall() }

    // A field or a pop-up takes Esc itself; otherwise Esc is Back.
    function typing() {
        const focused = shell.Window.activeFocusItem
        return focused !== null && focused.cursorPosition !== undefined && focused.readOnly !== true
    }
    function back() { frameState.handleBack(shell.Overlay.overlay) }

    PttHomeShellState {
        id: frameState
        objectName: "ptt-home-shell-state"
        width: shell.width
        notices: shell.notices
        onLeaveAsked: leaveDialog.open()
        onNoticesPageWanted: AppRouter.push("notices")
    }

    PttHomeWatches {
        id: homeWatches
        mounted: true
    }

    // "/ptt?tab=talk": a page that ends on the frame with Talk selected (the end of a call for help).
    Connections {
        target: shell.page
        function onLocationChanged() {
            if (shell.page.queryParameter("tab") === "talk")
                frameState.showTalk()
        }
    }

    Keys.onEscapePressed: (event) => {
        if (shell.typing()) {
            event.accepted = false
            return
        }
        shell.back()
    }
    Keys.onBackPressed: shell.back()
    // The mouse's Back button anywhere over the frame (a modal pop-up blocks it; Esc closes that).
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: shell.back()
    }

    Component.onCompleted: {
        // Read once: later changes neither start nor stop the call and invitation watches.
        homeWatches.callAnswer = frameState.capabilities.call_answer === true
        Qt.callLater(() => frameState.refreshUnreadNotices())
        homeWatches.start()
    }
    Component.onDestruction: {
        homeWatches.mounted = false
        homeWatches.stop()
    }

    readonly property string pattern: frameState.pattern
    readonly property bool bottomDock: pattern === "bottomDock"
    readonly property bool sideNavigation: pattern === "rail" || pattern === "sidebar"

    PttHomeSideNavigation {
        id: side
        visible: shell.sideNavigation
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: visible ? implicitWidth : 0
        extended: shell.pattern === "sidebar"
        leaveOutChatAndPeople: shell.pattern === "sidebar"
        shownIndex: frameState.shownIndex
        onChannel: frameState.onChannel
        capabilities: frameState.capabilities
        meNews: frameState.meNews
        hasUnreadChat: homeWatches.hasUnreadChat
        onSelect: (tab) => frameState.select(tab)
    }

    // The tabs with the voice strip above them.
    Item {
        id: body
        objectName: "ptt-home-body"
        anchors.left: side.right
        anchors.right: parent.right
        anchors.top: parent.top
        // The bottom dock's body reaches behind the bar; the watch bar takes its own row.
        anchors.bottom: shell.pattern === "watchMenu" ? watchBar.top : parent.bottom

        VoicePlayerBar {
            id: voiceBar
            objectName: "ptt-home-voice-bar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            priority: 0
        }

        AppBottomChrome {
            id: chrome
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: voiceBar.bottom
            anchors.bottom: parent.bottom
            overhang: shell.bottomDock ? frameState.orbOverhang : 0
            // A new navigation pattern places a new stack, which builds the shown tab again.
            Repeater {
                // None before the frame has its width: a stack made at width 0 would be the
                // watch pattern's and be replaced at once, mid-build.
                model: shell.width > 0 ? [shell.pattern] : []
                delegate: tabStack
            }
        }
    }

    PttHomeNavigationBar {
        id: bottomBar
        visible: shell.bottomDock
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        selectedTab: frameState.selectedTab
        capabilities: frameState.capabilities
        meNews: frameState.meNews
        hasUnreadChat: homeWatches.hasUnreadChat
        onSelect: (tab) => frameState.select(tab)
    }
    PttHomeCenterButton {
        id: orb
        visible: shell.bottomDock
        anchors.horizontalCenter: parent.horizontalCenter
        // Docked in the bar's middle, 6 below the bar's top edge.
        y: bottomBar.y - height / 2 + 6
        selected: frameState.selectedTab === 2
        onPressed: frameState.select(2)
    }
    PttWatchNavigationBar {
        id: watchBar
        visible: shell.pattern === "watchMenu"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? implicitHeight : 0
        selectedTab: frameState.selectedTab
        onChannel: frameState.onChannel
        capabilities: frameState.capabilities
        meNews: frameState.meNews
        hasUnreadChat: homeWatches.hasUnreadChat
        onSelect: (tab) => frameState.select(tab)
    }

    // The tab stack: a tab is built on its first showing and kept from then on; only the shown
    // one is visible.
    Component {
        id: tabStack
        FocusScope {
            id: stack
            objectName: "ptt-home-tabs"
            width: chrome.width
            height: chrome.height
            focus: true
            property var built: [false, false, false, false, false]
            readonly property int shown: Math.max(0, Math.min(4, frameState.shownIndex))
            function markShown() {
                if (built[shown])
                    return
                const next = built.slice()
                next[shown] = true
                built = next
            }
            onShownChanged: markShown()
            Component.onCompleted: markShown()

            Repeater {
                model: 5
                delegate: FocusScope {
                    id: slot
                    required property int index
                    objectName: "ptt-home-tab-" + index
                    anchors.fill: parent
                    visible: index === stack.shown
                    focus: visible
                    Loader {
                        anchors.fill: parent
                        focus: true
                        active: stack.built[slot.index]
                        // The tab reads its index from here: no handler runs while it builds.
                        readonly property int tabIndex: slot.index
                        sourceComponent: guardedTab
                    }
                }
            }
        }
    }

    readonly property var tabLabels: ["ptt.chat", "ptt.users", "app.title", "ptt.map", "ptt.me"]
    readonly property var tabIcons: ["\u{1F5E8}\uFE0E", "\u{1F465}\uFE0E", "\u2302", "\u{1F5FA}\uFE0E", "\u{1F464}\uFE0E"]
    readonly property var tabCapabilities: ["chat_tab", "users_tab", "ptt_tab", "map_tab", ""]
    readonly property var lockedTitles: ["ptt.chatDisabled", "ptt.participantsDisabled", "ptt.talkDisabled", "ptt.mapDisabled", ""]
    readonly property var lockedSubtitles: ["ptt.chatDisabledSubtitle", "ptt.participantsDisabledSubtitle", "ptt.talkDisabledSubtitle",
        "ptt.mapDisabledSubtitle", ""]
    // Screens of tabs whose issues come later; until their files exist their builders fail and
    // the guarded page shows.
    readonly property var laterScreens: ({
        1: "qrc:/Zelmor/application/presentation/screens/members/MembersDirectoryScreen.qml",
        3: "qrc:/Zelmor/application/presentation/screens/members/UserMapScreen.qml",
        4: "qrc:/Zelmor/application/presentation/screens/ptt/ProfileAndSettingsTab.qml"
    })

    // One tab: its locked page while its capability is off, else its content, or the guarded page
    // when the content cannot be built.
    Component {
        id: guardedTab
        FocusScope {
            id: guard
            readonly property int tab: parent && parent.tabIndex !== undefined ? parent.tabIndex : -1
            readonly property string capability: tab >= 0 ? shell.tabCapabilities[tab] : ""
            readonly property bool locked: capability !== "" && frameState.capabilities[capability] !== true
            property bool failed: false
            focus: true

            // Chat and Talk are built here; the other tabs' screens come from their own files.
            Loader {
                anchors.fill: parent
                focus: active
                active: (guard.tab === 0 || guard.tab === 2) && !guard.locked
                sourceComponent: guard.tab === 0 ? chatContent : talkContent
            }
            Loader {
                id: later
                anchors.fill: parent
                focus: active
                active: guard.tab >= 0 && shell.laterScreens[guard.tab] !== undefined && !guard.locked && !guard.failed
                source: shell.laterScreens[guard.tab] || ""
                onStatusChanged: {
                    if (status !== Loader.Error)
                        return
                    console.error("The home tab could not be built:", shell.tabLabels[guard.tab], shell.laterScreens[guard.tab])
                    guard.failed = true
                }
            }
            ChannelLockedPage {
                objectName: "ptt-home-locked-" + guard.tab
                anchors.fill: parent
                visible: guard.locked || guard.failed
                // Talk's locked page shows a microphone that is off.
                icon: guard.tab === 2 ? "\u{1F399}\uFE0E" : guard.tab >= 0 ? shell.tabIcons[guard.tab] : ""
                iconOff: guard.tab === 2
                title: guard.failed ? L10n.text(shell.tabLabels[guard.tab], L10n.revision)
                    : guard.tab >= 0 ? L10n.text(shell.lockedTitles[guard.tab], L10n.revision) : ""
                subtitle: guard.failed ? "This page could not be shown. Try again in a moment."
                    : guard.tab >= 0 ? L10n.text(shell.lockedSubtitles[guard.tab], L10n.revision) : ""
            }
        }
    }

    Component {
        id: chatContent
        ChatScopesScreen {
            // Chat shows only while it is the shown tab (the sidebar shows Chat as Talk).
            isTabSelected: frameState.shownIndex === 0 && visible
            countsAsViewing: true
        }
    }

    Component {
        id: talkContent
        TalkScreenPage {
            id: talk
            notices: shell.notices
            Connections {
                target: talk.controller
                function onChannelConnectionChanged() { frameState.refreshConnection() }
            }
        }
    }

    component ChannelLockedPage: Rectangle {
        id: lockedPage
        property string icon
        property bool iconOff: false
        property string title
        property string subtitle
        color: AppTheme.pageBackground
        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 10
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 58
                implicitHeight: 58
                opacity: 0.55
                Label {
                    anchors.centerIn: parent
                    text: lockedPage.icon
                    font.pixelSize: 50
                    color: AppTheme.onSurfaceVariant
                }
                // The microphone that is off.
                Rectangle {
                    visible: lockedPage.iconOff
                    anchors.centerIn: parent
                    width: 64
                    height: 4
                    radius: 2
                    rotation: -45
                    color: AppTheme.onSurfaceVariant
                }
            }
            Label {
                objectName: "ptt-locked-title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: lockedPage.title
                font.pixelSize: 22
                font.weight: Font.Black
                color: AppTheme.onSurface
            }
            Label {
                objectName: "ptt-locked-subtitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: lockedPage.subtitle
                opacity: 0.7
                color: AppTheme.onSurface
            }
        }
    }

    Dialog {
        id: leaveDialog
        objectName: "ptt-leave-app-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 360, 400)
        modal: true
        title: L10n.text("exit.title", L10n.revision)
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Label {
            width: parent ? parent.width : 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: L10n.text("exit.message", L10n.revision)
        }
        footer: DialogButtonBox {
            // On the dialog's own surface, not a box of another colour.
            background: Item { }
            Button {
                objectName: "ptt-leave-app-cancel"
                flat: true
                text: L10n.text("exit.cancel", L10n.revision)
                onClicked: leaveDialog.close()
            }
            Button {
                objectName: "ptt-leave-app-confirm"
                highlighted: true
                text: L10n.text("exit.confirm", L10n.revision)
                onClicked: {
                    leaveDialog.close()
                    frameState.leaveAnswered(true)
                }
            }
        }
    }
}
