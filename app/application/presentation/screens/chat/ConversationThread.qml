import QtQuick
import QtQuick.Controls
import Zelmor

// One conversation: the top bar with its pins over the list, the body as the thread's state
// says (reading off, placeholders, the messages, or the empty note), and at the foot the
// composer with its emoji panel, or the read-only note. The thread's port drives all of it.
Item {
    id: view
    objectName: "conversation-thread"
    required property ChatThreadPort port
    // The seat of the prepared messages bar, in the composer above its field.
    readonly property Item preparedSeat: composer.preparedSeat
    // Items the top bar's glass shows through, and what stands above it (the home shell's
    // player bar), so it sits under that.
    property real topInset: 0
    // Moves with every change of the messages, for bindings that read them through the port.
    property int revision: 0
    readonly property real pictureWidth: ChatDrawing.pictureWidthIn(width)
    // A person chosen in the sheet of who reacted.
    signal personChosen(var id, string name)
    // A sender's small picture was tapped: their profile.
    signal profileWanted(var userId, string name, string avatarUrl)

    Connections {
        target: view.port
        function onChanged() { view.revision++ }
        function onGalleryWanted(ids, startAt) { gallery.show(ids, startAt) }
        function onWhoReactedWanted(id) { whoReacted.messageId = id; whoReacted.open() }
        function onAttachWanted(offer) { attachSheet.ask(offer) }
        function onJumpToBottomWanted() { thread.pinning = true; thread.toFoot(); thread.pinning = false; view.port.listMoved(0) }
        function onRowWanted(row) { thread.bringIntoView(row) }
    }

    ChatTopBar {
        id: topBar
        objectName: "chat-top-bar"
        z: 2
        y: view.topInset
        width: parent.width
        behind: thread
        pins: view.port.pins
        onOpenPin: (id) => view.port.jumpTo(id)
        onOpenVoice: (id) => view.port.jumpTo(id)
    }
    // Under the top bar: the server's matches further back, then where the search stands.
    Column {
        id: searchBars
        objectName: "thread-search-bars"
        Component.onCompleted: view.wireSearchArrows()
        z: 2
        anchors.top: topBar.bottom
        width: parent.width
        FurtherBackLine {
            width: parent.width
            visible: view.port.furtherBackLine !== ""
            height: visible ? implicitHeight : 0
            words: view.port.furtherBackLine
            onClicked: furtherBack.show(view.port.furtherBackRows, (id) => view.port.pickFurtherBack(id))
        }
        SearchResultsBar {
            id: resultsBar
            x: 8
            width: parent.width - 16
            visible: view.port.matchedFor !== ""
            height: visible ? implicitHeight : 0
            total: view.port.matchTotal
            position: view.port.matchPosition
        }
    }
    // The arrows' actions, absent (so the arrow is disabled) where there is nothing to step to.
    function wireSearchArrows() {
        resultsBar.onOlder = view.port.canGoOlder ? () => view.port.stepMatch(-1) : null
        resultsBar.onNewer = view.port.canGoNewer ? () => view.port.stepMatch(1) : null
    }
    Connections { target: view.port; function onSearchChanged() { view.wireSearchArrows() } }
    // Escape closes it: it takes the keyboard while open.
    FoundFurtherBack { id: furtherBack; focus: true }

    // The foot: the composer (its microphone included) over the space that shows the emoji panel
    // in the keyboard's place, or the read-only note; lifted by the keyboard, the safe area and
    // the bottom navigation.
    ComposerPanelController { id: composerPanel; focusNode: composer.field }
    Column {
        id: foot
        objectName: "chat-foot"
        z: 2
        width: parent.width
        anchors.bottom: parent.bottom
        readonly property real lift: ComposerRules.bottomLift(view.height, Responsive.bottomChromeOf(foot), ComposerRules.keyboardInset(), 0)
        property real liftBefore: 0
        anchors.bottomMargin: lift
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        // A growing keyboard keeps a list that was at its foot at its foot; a shrinking one never
        // moves it.
        onLiftChanged: {
            if (lift > liftBefore && view.port.isNearBottom())
                Qt.callLater(thread.toFoot)
            liftBefore = lift
        }
        ReadOnlyNote {
            width: parent.width
            visible: !view.port.canWrite
            text: view.port.readOnlyNote
        }
        ChatComposer {
            id: composer
            visible: view.port.canWrite
            height: visible ? implicitHeight : 0
            port: view.port
            panel: composerPanel
            room: view.height - ComposerRules.keyboardInset()
            onSpoken: (file, durationMs, levels) => view.port.sendSpoken(file, durationMs, levels)
            onAttach: view.port.attach()
        }
        // The prepared messages, over the composer's banners while nothing is chosen; a tap sends
        // one, not while a send holds the composer or a pause runs.
        ThreadPreparedMessages { id: prepared; thread: view.port }
        PreparedMessagesBar {
            parent: composer.preparedSeat
            width: parent ? parent.width : 0
            messages: view.port.canWrite && view.port.choosing !== true ? prepared.messages : []
            enabled: !view.port.composerBusy && view.port.cooldownLeft < 1
            onPick: (message) => view.port.pickPrepared(message.text)
        }
        Loader {
            id: space
            objectName: "composer-space"
            width: parent.width
            // Made at the first opening and kept: opening it again only shows it.
            active: view.port.canWrite && (composerPanel.emojiOpen || status === Loader.Ready)
            visible: view.port.canWrite && composerPanel.emojiOpen
            onVisibleChanged: if (visible) composerPanel.sawKeyboardHeight(ComposerRules.keyboardInset())
            onLoaded: composerPanel.sawKeyboardHeight(ComposerRules.keyboardInset())
            sourceComponent: EmojiPanel {
                panelHeight: composerPanel.keyboardHeight
                onEmoji: (text) => view.port.writeEmoji(text)
                onBackspace: view.port.backspace()
            }
        }
    }

    // The body when there is no list to show.
    Item {
        id: notes
        anchors { top: topBar.bottom; left: parent.left; right: parent.right; bottom: foot.top }
        CenteredNote {
            objectName: "thread-reading-off"
            anchors.fill: parent
            visible: view.port.body === "off"
            icon: "eye-off"
            message: view.port.readingOffNote
        }
        ListSkeleton {
            objectName: "thread-loading"
            anchors.fill: parent
            anchors.margins: 16
            visible: view.port.body === "loading"
            rowCount: 6
            leadingCircle: true
        }
        CenteredNote {
            objectName: "thread-empty"
            anchors.fill: parent
            visible: view.port.body === "empty"
            icon: "forum"
            message: "No messages yet. Say hello."
        }
    }

    ListView {
        id: thread
        objectName: "chat-thread"
        // No height while a hand-over that goes to the foot resets the rows: the list makes no rows
        // at the oldest end that it would drop at once.
        property bool collapsed: false
        anchors { top: parent.top; left: parent.left; right: parent.right; bottom: collapsed ? parent.top : foot.top }
        visible: view.port.body === "list"
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        model: view.port.rows
        // No current row: the list would make the oldest row for it at every reset.
        currentIndex: -1
        cacheBuffer: 400
        // How far the newest end is below the window's foot.
        readonly property real offsetFromBottom: Math.max(0, originY + contentHeight - contentY - height)
        // Set while the list puts itself back at its foot: those moves are not the reader's.
        property bool pinning: false
        // What the list reports as its place: the reader's moves and seeks, and jumps of more than
        // a window. While it stands at its foot, the smaller shifts of rows settling their
        // heights are not moves; it goes back to its foot instead.
        onContentYChanged: {
            if (pinning || collapsed)
                return
            if (moving || seek.running || !view.port.isNearBottom() || offsetFromBottom > height)
                view.port.listMoved(offsetFromBottom)
            else
                Qt.callLater(thread.keepAtFoot)
        }
        onMovementEnded: view.port.listMoved(offsetFromBottom)
        // A list at its foot stays there while rows come and take their height (a new answer,
        // pictures arriving), unless it is being moved or is seeking a row.
        function keepAtFoot() {
            if (!view.port.isNearBottom() || moving || seek.running)
                return
            pinning = true
            toFoot()
            pinning = false
            view.port.listMoved(0)
        }
        // The newest row and the uploads and card under it (the list's own end leaves its footer
        // out).
        function toFoot() {
            // The last jump wins over a seek still on its way.
            seek.stop()
            positionViewAtEnd()
            contentY = Math.max(originY, originY + contentHeight - height)
        }
        Connections {
            target: view.port.rows
            function onModelAboutToBeReset() {
                if (view.port.isNearBottom() && !thread.moving && !seek.running)
                    thread.collapsed = true
            }
            // The list opens again once it has taken the reset in, which it tells by its count;
            // a reset that keeps the count tells nothing, so the list opens here, never leaving
            // a turn (or a frame) without its rows.
            function onModelReset() {
                if (view.port.rows.rowCount() === thread.count)
                    thread.expand()
            }
        }
        function expand() {
            if (!collapsed)
                return
            collapsed = false
            forceLayout()
            keepAtFoot()
        }
        // The list has taken the reset in (it says its count after every one).
        onCountChanged: {
            expand()
            Qt.callLater(thread.keepAtFoot)
        }
        onContentHeightChanged: Qt.callLater(thread.keepAtFoot)
        onOriginYChanged: Qt.callLater(thread.keepAtFoot)
        onHeightChanged: Qt.callLater(thread.keepAtFoot)
        // The row 35 % down the window, after one frame so it has its place.
        function bringIntoView(row) {
            positionViewAtIndex(row, ListView.Contain)
            const item = itemAtIndex(row)
            if (!item)
                return
            const top = originY
            const bottom = Math.max(top, originY + contentHeight - height)
            const wanted = item.y - 0.35 * Math.max(0, height - item.height)
            seek.to = Math.min(bottom, Math.max(top, wanted))
            seek.restart()
        }
        NumberAnimation {
            id: seek
            target: thread
            property: "contentY"
            duration: 200
            easing.type: Easing.OutCubic
            onFinished: view.port.listMoved(thread.offsetFromBottom)
        }
        footer: Item {
            width: thread.width
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            height: sending.height + uploads.height + 8
            Column {
                id: uploads
                y: sending.height
                width: parent.width
                Repeater {
                    model: view.port.uploads
                    UploadingBubble {
                        required property var modelData
                        width: uploads.width
                        port: view.port
                        upload: modelData
                        boxWidth: view.pictureWidth
                    }
                }
            }
            SendOnItsWayCard {
                id: sending
                anchors.right: parent.right
                anchors.rightMargin: 14
                port: view.port
                pictureWidth: view.pictureWidth
            }
        }
        delegate: MessageRow {
            width: thread.width
            port: view.port
            revision: view.revision
            pictureWidthInWindow: view.pictureWidth
            maxTextWidth: Math.min(thread.width * 0.72, 520)
            onProfileWanted: (userId, name, avatarUrl) => view.profileWanted(userId, name, avatarUrl)
        }
    }
    PicturesInThisChat { id: gallery; port: view.port }
    Connections {
        target: view.port
        ignoreUnknownSignals: true
        function onPicturePickerWanted(kinds, several) { picturesToPick.pick(kinds, several) }
        function onPhotoOptionsWanted(count) { photoOptions.ask(count, view.port.photoSheet(count)) }
    }
    PicturesToPick {
        id: picturesToPick
        onPicked: (files, kinds) => view.port.picked(files, kinds)
    }
    PhotoOptionsSheet {
        id: photoOptions
        onChosen: (options) => view.port.photoOptionsChosen(options)
        onDismissed: view.port.photoOptionsDismissed()
    }
    AttachmentSheet {
        id: attachSheet
        loadPeople: (done) => view.port.loadPeople(done)
        onPicked: (answer) => view.port.attachmentPicked(answer)
    }
    ReactionPeopleSheet {
        id: whoReacted
        property var messageId: 0
        load: (done) => view.port.whoReacted(whoReacted.messageId, done)
        pictureFor: (id, hasAvatar) => view.port.reactionPicture(id, hasAvatar)
        onPersonChosen: (id, name) => { whoReacted.close(); view.personChosen(id, name) }
    }
    ThreadChoosing { port: view.port; topInset: view.topInset }
}
