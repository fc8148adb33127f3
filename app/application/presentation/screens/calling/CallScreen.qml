import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Zelmor

// One call, ringing here or placed from here, until it is over.
Rectangle {
    id: screen
    objectName: "call-screen"

    property RoutePage page
    // Made with the page; tests may hand one in.
    property CallScreenController controller: CallScreenController {}
    property var opening: page ? page.extra : undefined

    readonly property CallPalette callPalette: CallPalette {}
    readonly property bool watch: width < 300
    readonly property bool tall: height > 620
    readonly property bool narrow: width < 600
    readonly property real pictureRadius: watch ? 30 : tall ? 64 : 46
    // The height the participant list may take without pushing the controls out of sight, with
    // the given gaps around the picture, above the controls and between rows.
    function roomForTheList(pictureMargin, controlsGap, spacing) {
        let used = halo.Layout.preferredHeight + 2 * pictureMargin + controlsGap
        let shown = 3
        for (const item of [stepBand, titleText, chip, leavingNotice, qualitySlot, networkLine, incomingLoader, activeControls]) {
            if (item.visible) {
                used += item.implicitHeight
                ++shown
            }
        }
        return height - 32 - used - spacing * (shown - 1)
    }
    // A row of the list does not fit with the usual gaps: they close up first.
    readonly property bool snug: !watch && controller.isGroup && roomForTheList(20, 20, 16) < 64
    readonly property real pictureMargin: watch ? 0 : snug ? 4 : 20
    readonly property real controlsGap: watch ? 4 : snug ? 8 : 20

    focus: true
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: Material.Dark
    Material.accent: callPalette.accent

    gradient: Gradient {
        orientation: Gradient.Vertical
        GradientStop { position: 0.0; color: Qt.tint(screen.callPalette.background, AppTheme.alpha(screen.callPalette.accent, 0.10)) }
        GradientStop { position: 0.52; color: screen.callPalette.background }
        GradientStop { position: 1.0; color: Qt.tint(screen.callPalette.background, AppTheme.alpha(screen.callPalette.accent, 0.06)) }
    }

    Component.onCompleted: {
        if (opening)
            controller.start(opening.call, opening.incoming === true)
        forceActiveFocus()
    }
    Component.onDestruction: controller.dispose()

    // The desktop's back: never while the call rings.
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (controller.backAllowed)
            controller.stepOut()
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                screen.controller.resumed()
        }
    }
    Connections {
        target: screen.controller
        function onCloseRequested() {
            if (screen.page && AppRouter.depth > 1 && AppRouter.top() === screen.page)
                AppRouter.pop()
        }
        function onOneAtATimeAsked(text) {
            oneAtATime.text = text
            oneAtATime.open()
        }
        function onReasonSheetAsked(reasons) {
            reasonSheet.reasons = reasons
            reasonSheet.open()
        }
        function onAnswerRefused() { incomingLoader.item && incomingLoader.item.giveTheSlideBack() }
        function onBringToFront() {
            const window = screen.Window.window
            if (window) {
                window.show()
                window.raise()
                window.requestActivate()
            }
        }
    }

    // The glow: a soft light above the picture.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: screen.width / 2
                centerY: screen.height * 0.19
                centerRadius: Math.min(screen.width, screen.height) * 1.05
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0.0; color: AppTheme.alpha(screen.callPalette.accent, 0.16) }
                GradientStop { position: 0.45; color: AppTheme.alpha(screen.callPalette.accent, 0.04) }
                GradientStop { position: 1.0; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: screen.width; y: 0 }
            PathLine { x: screen.width; y: screen.height }
            PathLine { x: 0; y: screen.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(screen.width >= 600 ? 520 : screen.width, screen.width) - (screen.watch ? 12 : 32)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(16, (parent.height - implicitHeight) / 2)
            spacing: screen.watch ? 8 : screen.snug ? 10 : 16

            Item {
                id: stepBand
                visible: !screen.watch
                Layout.fillWidth: true
                implicitHeight: 40
                ToolButton {
                    objectName: "call-step-out"
                    visible: screen.controller.answered && !screen.controller.over
                    anchors.left: parent.left
                    text: "\u2304"
                    font.pixelSize: 24
                    ToolTip.visible: hovered
                    ToolTip.text: "Back to the app, keeping the call"
                    Accessible.name: "Back to the app, keeping the call"
                    onClicked: screen.controller.stepOut()
                }
            }

            RingingHalo {
                id: halo
                objectName: "call-halo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: screen.pictureRadius * 2 + 10
                Layout.preferredHeight: screen.pictureRadius * 2 + 10
                Layout.topMargin: screen.pictureMargin
                Layout.bottomMargin: screen.pictureMargin
                ringing: screen.controller.ringing && !screen.watch
                colour: screen.controller.incoming ? screen.callPalette.green : screen.callPalette.accent
                CallGroupBadge {
                    visible: screen.controller.isGroup
                    anchors.centerIn: parent
                    count: screen.controller.participantCount
                    badgeRadius: screen.pictureRadius
                    callPalette: screen.callPalette
                }
                CallAvatar {
                    visible: !screen.controller.isGroup
                    anchors.centerIn: parent
                    address: screen.controller.pictureAddress
                    initial: screen.controller.initial
                    radius: screen.pictureRadius
                    callPalette: screen.callPalette
                    rank: screen.controller.peerRank
                    teamRank: screen.controller.peerTeamRank
                }
            }
            Text {
                id: titleText
                objectName: "call-title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.controller.title
                textFormat: Text.PlainText
                color: screen.callPalette.text
                font.pixelSize: screen.watch ? 16 : 26
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            CallStatusChip {
                id: chip
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                text: screen.controller.statusLine
                mood: screen.controller.mood
                callPalette: screen.callPalette
                compact: screen.watch
            }
            LeavingTheChannelNotice {
                id: leavingNotice
                visible: screen.controller.leavingChannel.length > 0
                Layout.fillWidth: true
                channelName: screen.controller.leavingChannel
                callPalette: screen.callPalette
                compact: screen.watch
            }
            // Held for the whole answered call, so the link's first reading does not push the
            // controls down.
            Item {
                id: qualitySlot
                visible: !screen.watch && screen.controller.answered && !screen.controller.over
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: qualityBars.implicitWidth
                implicitHeight: qualityBars.lineHeight
                CallQualityBars {
                    id: qualityBars
                    visible: screen.controller.showsQuality && quality !== "unknown"
                    anchors.centerIn: parent
                    quality: screen.controller.quality
                    callPalette: screen.callPalette
                }
            }
            Text {
                id: networkLine
                objectName: "call-network-line"
                visible: !screen.watch && screen.controller.answered && text.length > 0
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.controller.networkLine
                textFormat: Text.PlainText
                color: screen.callPalette.softText
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            CallParticipantList {
                visible: screen.controller.isGroup && !screen.watch && screen.height > 520 && screen.controller.participantCount > 0
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                participants: screen.controller.participants
                callPalette: screen.callPalette
                // Never below a row: with less room than that the page scrolls.
                maximumHeight: Math.min(screen.tall ? 260 : 150, Math.max(64, screen.roomForTheList(screen.pictureMargin, screen.controlsGap, column.spacing)))
            }
            Item {
                id: gap
                implicitHeight: screen.controlsGap
            }
            Loader {
                id: incomingLoader
                Layout.alignment: Qt.AlignHCenter
                active: screen.controller.incomingRinging
                visible: active
                sourceComponent: IncomingCallControls {
                    callPalette: screen.callPalette
                    busy: screen.controller.busy
                    narrow: screen.narrow
                    compact: screen.watch
                    onAnswer: screen.controller.answer()
                    onDecline: screen.controller.decline()
                    onDeclineWithAReason: screen.controller.declineWithAReason()
                }
            }
            ActiveCallControls {
                id: activeControls
                visible: !screen.controller.incomingRinging
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                callPalette: screen.callPalette
                busy: screen.controller.busy || screen.controller.over
                muted: screen.controller.muted
                speakerOn: screen.controller.speakerOn
                speakerAvailable: screen.controller.speakerAvailable
                compact: screen.watch
                onHangUp: screen.controller.hangUp()
                onToggleMute: screen.controller.toggleMute()
                onToggleSpeaker: screen.controller.toggleSpeaker()
            }
        }
    }

    Dialog {
        id: oneAtATime
        objectName: "call-one-at-a-time"
        property alias text: question.text
        anchors.centerIn: parent
        width: Math.min(400, screen.width - 24)
        modal: true
        title: "One at a time"
        Label { id: question; width: parent.width; wrapMode: Text.Wrap; textFormat: Text.PlainText }
        footer: DialogButtonBox {
            Button {
                objectName: "stay-on-the-channel"
                text: "Stay on the channel"
                flat: true
                onClicked: { oneAtATime.close(); screen.controller.oneAtATimeAnswered(false) }
            }
            Button {
                objectName: "take-the-call"
                text: "Take the call"
                highlighted: true
                onClicked: { oneAtATime.choseToTake = true; oneAtATime.close(); screen.controller.oneAtATimeAnswered(true) }
            }
        }
        property bool choseToTake: false
        onOpened: choseToTake = false
        // Dismissing the dialog is a no.
        onRejected: screen.controller.oneAtATimeAnswered(false)
    }

    Drawer {
        id: reasonSheet
        objectName: "call-reason-sheet"
        property var reasons: []
        edge: Qt.BottomEdge
        width: screen.width
        height: Math.min(screen.height * 0.8, reasonColumn.implicitHeight + 24)
        ColumnLayout {
            id: reasonColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            Rectangle { Layout.alignment: Qt.AlignHCenter; width: 40; height: 4; radius: 2; color: AppTheme.alpha(AppTheme.onSurface, 0.4) }
            Label { text: "Turn it down and say why"; font.bold: true; font.pixelSize: 16 }
            Label { text: "They are told what you chose."; opacity: 0.7 }
            Repeater {
                model: reasonSheet.reasons
                ItemDelegate {
                    required property string modelData
                    objectName: "reason-" + modelData
                    Layout.fillWidth: true
                    text: "\uD83D\uDCAC  " + modelData
                    onClicked: { reasonSheet.close(); screen.controller.reasonChosen(modelData) }
                }
            }
            Item { Layout.preferredHeight: 8 }
        }
    }
}
