import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The People screen: the user's team, branch and joined channel in tabs, a filter that doubles
// as a server search of a paged branch, further branch pages on scroll, and per-person actions.
// Hosts set the actions; without a host (the home frame's People tab) the screen acts as the
// frame would: message opens the Chat tab, calls go through the call launcher.
Rectangle {
    id: screen
    objectName: "members-directory-screen"

    // Set by a host that passes its own inputs (the talk screen's people panel).
    property bool hosted: false
    property var messageAction: hosted ? null : function(person) { ctl.messageInChat(person.id, person.name) }
    property var callAction: hosted || !ctl.allows("call_start") ? null : function(person) { launcher.confirmAndCall(person.name, person.id) }
    property var groupCallAction: hosted || !ctl.allows("group_call") ? null : function(ids) { launcher.confirmAndStartGroup(ids) }
    property bool groupCallsAllowed: hosted ? true : ctl.allows("group_call")
    property bool inView: visible
    property MembersDirectoryController controller: ctl

    color: AppTheme.pageBackground
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    MembersDirectoryController {
        id: ctl
        hasMessageAction: typeof screen.messageAction === "function"
        hasCallAction: typeof screen.callAction === "function"
        hasGroupCallAction: typeof screen.groupCallAction === "function"
        groupCallsAllowed: screen.groupCallsAllowed
        inView: screen.inView
        onProfileWanted: (person) => profile.open(person.id, person.avatarUrl,
            typeof screen.callAction === "function" ? function() { screen.callAction(person) } : null,
            typeof screen.messageAction === "function" ? function() { screen.messageAction(person) } : null)
        onMessageWanted: (person) => screen.messageAction(person)
        onGroupCallWanted: (ids) => screen.groupCallAction(ids)
        onGroupCallsBlocked: ctl.sayGroupCallsBlocked(L10n.text("ptt.groupCallBlocked", L10n.revision))
        onTabWanted: (index) => tabBar.currentIndex = index
    }
    Component.onCompleted: ctl.start()
    Component.onDestruction: ctl.stop()

    PublicProfile { id: profile }
    CallLauncher { id: launcher }

    BusyIndicator {
        objectName: "people-loading"
        anchors.centerIn: parent
        visible: ctl.view === "loading"
        running: visible
    }
    PeoplePageState {
        objectName: "people-locked"
        anchors.fill: parent
        visible: ctl.view === "menuClosed" || ctl.view === "noTabs"
        kind: "locked"
        message: ctl.view === "menuClosed" ? "The people menu is turned off for this account."
            : "No people lists are turned on for this account."
        onRetry: ctl.load()
        onRefresh: ctl.load()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        visible: ctl.view === "tabs"

        TextField {
            id: searchField
            objectName: "people-search"
            Layout.fillWidth: true
            placeholderText: "Search by name or ID"
            focus: false
            // The pick button sits at the field's end, which mirroring moves to the left: room
            // is kept on that side so it never covers the text.
            readonly property real besideButton: pickButton.visible ? pickButton.width + 8 : 12
            leftPadding: LayoutMirroring.enabled ? besideButton : 12
            rightPadding: LayoutMirroring.enabled ? 12 : besideButton
            onTextChanged: ctl.search(text)
            ToolButton {
                id: pickButton
                objectName: "people-pick-mode"
                visible: ctl.canPick
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "\u{1F465}\uFE0E+"
                Material.foreground: ctl.picking ? AppTheme.primary : AppTheme.onSurfaceVariant
                ToolTip.visible: hovered
                ToolTip.text: ctl.picking ? "Stop picking people" : "Pick people for a group call"
                onClicked: ctl.togglePickMode()
            }
        }
        GroupCallPickBar {
            Layout.fillWidth: true
            visible: ctl.picking && typeof screen.groupCallAction === "function"
            count: ctl.pickedCount
            onCall: ctl.startGroupCall()
        }
        TabBar {
            id: tabBar
            objectName: "people-tabs"
            Layout.fillWidth: true
            currentIndex: ctl.currentTab
            // The bar moves its own index as buttons come and go (one added before the current
            // button pushes it on), so whenever it parts from the controller's tab it takes that
            // tab again once the turn is over; a tap has told the controller by then.
            function followController() {
                if (currentIndex !== ctl.currentTab)
                    setCurrentIndex(ctl.currentTab)
            }
            onCountChanged: Qt.callLater(followController)
            onCurrentIndexChanged: Qt.callLater(followController)
            Connections {
                target: ctl
                function onCurrentTabChanged() { Qt.callLater(tabBar.followController) }
            }
            // One button per tab; rebuilt only when the number of tabs changes.
            Repeater {
                model: ctl.tabs.length
                TabButton {
                    required property int index
                    readonly property var tab: ctl.tabs[index] || ({})
                    objectName: "people-tab-" + (tab.key || index)
                    text: tab.title || ""
                    // Only the user's own taps count as a choice of tab.
                    onClicked: ctl.tabSettled(index)
                    width: implicitWidth
                    // The team and branch words are the server's chat names.
                    contentItem: Label {
                        text: parent.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        color: parent.checked ? AppTheme.primary : AppTheme.onSurfaceVariant
                        font.bold: parent.checked
                    }
                }
            }
        }
        // The Channel tab lists the directory's people; every device connected to the channel,
        // those outside the directory included, is on the participants page, with its
        // hold-to-whisper and the channel's private chat.
        ToolButton {
            objectName: "people-channel-participants"
            Layout.alignment: Qt.AlignRight
            visible: !ctl.picking && (ctl.tabs[ctl.currentTab] || {}).key === "channel"
            text: "Everyone connected now \u203A"
            flat: true
            Material.foreground: AppTheme.primary
            onClicked: AppRouter.push("participants")
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: ctl.currentTab
            Repeater {
                model: ctl.tabs.length
                Item {
                    id: page
                    required property int index
                    readonly property var modelData: ctl.tabs[index] || ({})
                    objectName: "people-page-" + modelData.key
                    // Follows every change in place, so the list keeps its position.
                    readonly property var rows: ctl.rowsModel(index)
                    readonly property string state: (ctl.rowsRevision, ctl.pageState(index))
                    readonly property bool endRow: (ctl.rowsRevision, ctl.hasEndRow(index))
                    // A tab's list is made when the tab is first shown, then kept with its place.
                    readonly property bool current: index === ctl.currentTab
                    property bool visited: false
                    onCurrentChanged: visited = visited || current
                    Component.onCompleted: visited = current

                    Loader {
                        anchors.fill: parent
                        active: page.visited
                        sourceComponent: listComponent
                    }
                    Component {
                        id: listComponent
                        ListView {
                            id: list
                            objectName: "people-list-" + page.modelData.key
                            visible: page.state === "rows"
                            clip: true
                            spacing: 6
                            model: page.rows
                            reuseItems: true
                            boundsBehavior: Flickable.DragOverBounds
                            onDragEnded: if (contentY < -64) ctl.load()
                            onMovementEnded: ctl.scrolled(atYEnd)
                            delegate: MemberTile {
                                required property var rowId
                                width: ListView.view.width
                                picking: ctl.picking
                                onTapped: ctl.tap(page.index, rowId)
                                onLongPressed: ctl.longPress(page.index, rowId)
                                onSecondaryTapped: ctl.secondaryTap(page.index, rowId)
                                onWhisperBegin: ctl.beginWhisper(rowId)
                                onWhisperEnd: ctl.endWhisper()
                                onInviteAsked: ctl.invite(rowId)
                                onMessageAsked: ctl.message(rowId)
                            }
                            footer: Item {
                                width: ListView.view.width
                                height: page.endRow ? 48 : 0
                                BusyIndicator {
                                    objectName: "people-end-row"
                                    anchors.centerIn: parent
                                    visible: page.endRow
                                    running: visible
                                    width: 28
                                    height: 28
                                    // Asks for the next page once built; after a failure the
                                    // controller waits for a scroll or a pause.
                                    onVisibleChanged: if (visible) Qt.callLater(ctl.loadMore)
                                    Component.onCompleted: if (visible) Qt.callLater(ctl.loadMore)
                                }
                            }
                        }
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: page.state === "searching"
                        running: visible
                    }
                    PeoplePageState {
                        anchors.fill: parent
                        visible: page.state === "empty" || page.state === "noMatches"
                        kind: page.state === "noMatches" ? "noMatches" : "empty"
                        tabLabel: page.modelData.label
                        query: ctl.query
                        onRefresh: ctl.load()
                    }
                }
            }
        }
    }
}
