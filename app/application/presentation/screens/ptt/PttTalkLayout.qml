import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Zelmor

// The talk screen's views, arranged for the space they are given: the watch layout under
// 300 px of width, otherwise the normal layout, with side panels on windows 1200 px wide or
// more. Everything it shows and does goes through `port`; the host gives the side panels' and
// the emergency banner's content.
Item {
    id: layout
    property PttScreenPort port
    // The whole window's width decides the side panels.
    property real windowWidth: Window.width
    property Component peoplePanel
    property Component chatsPanel
    property Component emergencyBanner

    readonly property bool joined: port ? port.joined : false
    readonly property bool watchLayout: Responsive.isWatchDisplay(width)
    readonly property bool sidePanels: !watchLayout && Responsive.of(windowWidth, height).usesPttSidePanels
    // The panels' screens are made the first time they show and kept, with what is open in them,
    // through a narrower spell. A window that is never wide never makes them: hidden, they
    // fetched the directory and polled the chat list beside the People and Chat tabs' own.
    property bool sidePanelsMade: false
    onSidePanelsChanged: sidePanelsMade = sidePanelsMade || sidePanels
    Component.onCompleted: sidePanelsMade = sidePanelsMade || sidePanels

    objectName: "ptt-talk-layout"

    function openAudioSheet() {
        audioSheet.speakerCut = port.speakerMuted
        audioSheet.open()
    }

    AppBackground { anchors.fill: parent }

    Loader {
        anchors.fill: parent
        active: layout.watchLayout
        sourceComponent: PttWatchLayout {
            port: layout.port
            onAudioRequested: layout.openAudioSheet()
        }
    }

    Row {
        anchors.fill: parent
        visible: !layout.watchLayout

        SidePanel {
            objectName: "ptt-people-side-panel"
            visible: layout.sidePanels
            windowWidth: layout.windowWidth
            height: parent.height
            Loader { anchors.fill: parent; active: layout.sidePanelsMade; sourceComponent: layout.peoplePanel }
        }
        Item {
            id: centre
            objectName: "ptt-talk-centre"
            width: parent.width - (layout.sidePanels ? leftWidth.width * 2 : 0)
            height: parent.height
            SidePanel { id: leftWidth; visible: false; windowWidth: layout.windowWidth }

            readonly property var responsive: Responsive.of(width, height)
            readonly property real gutter: responsive.gutter
            readonly property var figures: PttViews.layoutFigures(width, height, gutter, responsive.usesBottomNavigation, layout.joined,
                                                                  channelControl.height)

            PttMainPanel {
                id: mainPanel
                anchors.fill: parent
                port: layout.port
            }

            Item {
                id: channelControl
                objectName: "ptt-channel-control"
                x: (centre.width - width) / 2
                y: 14
                // Only the page width sets the widest control; the figures take this control's height,
                // so reading the width from them loops through the dial's height.
                width: Math.min(centre.width - 2 * centre.gutter, PttViews.channelControlMaxWidth(centre.width))
                height: layout.port && layout.port.channels.length > 0 ? dialView.height : noticeView.height
                ChannelRadioDial {
                    id: dialView
                    width: parent.width
                    visible: layout.port && layout.port.channels.length > 0
                    channels: layout.port ? layout.port.channels : []
                    selectedName: layout.port ? layout.port.selectedChannelName : ""
                    joined: layout.joined
                    connecting: layout.port ? layout.port.joining : false
                    pttAllowed: layout.port ? layout.port.pttAllowed : false
                    onSwitchRequest: function(index) { layout.port.requestDialChannelSwitch(index) }
                    onChannelTap: function(name) { layout.port.onChannelTap(name) }
                    onConnectRequested: layout.port.connectSelectedChannel()
                    onDisconnectRequested: layout.port.disconnectCurrentChannel()
                    Connections {
                        target: layout.port
                        function onDialSwitchAnswered(index, accepted) { dialView.answer(index, accepted) }
                    }
                }
                ChannelBarNotice {
                    id: noticeView
                    width: parent.width
                    visible: !dialView.visible
                    loading: layout.port ? layout.port.channelsLoading : false
                    message: layout.port ? layout.port.channelsError : ""
                    canRetry: message !== ""
                    onRetry: layout.port.reloadChannels()
                }
            }

            Column {
                id: bottomColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: centre.gutter
                anchors.rightMargin: centre.gutter
                anchors.bottomMargin: centre.figures.bottomInset
                spacing: 6
                ReactionTray {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(360, parent.width)
                    open: layout.port ? layout.port.reactionTrayOpen : false
                    onPicked: function(id) { layout.port.pickReaction(id) }
                    onCloseRequested: layout.port.closeReactions()
                }
                PttFloorStatusPanel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    offeredWidth: parent.width
                    view: layout.port ? layout.port.floorView : ({})
                }
                SpeakerLinkLine {
                    width: parent.width
                    text: layout.port ? layout.port.speakerLinkText : ""
                }
            }

            PttControlsSpeedDial {
                id: speedDial
                objectName: "ptt-controls-speed-dial"
                visible: layout.joined
                x: L10n.rightToLeft ? centre.width - centre.gutter - width : centre.gutter
                y: centre.figures.controlsTop
                audioIcon: PttViews.audioRouteSymbol(layout.port ? layout.port.audioRoute : 1)
                muted: layout.port ? layout.port.speakerMuted : false
                fanDown: centre.figures.fanDown
                maxExtent: centre.figures.fanLength
                canAskSomebodyOn: layout.joined
                onAudio: layout.openAudioSheet()
                onSos: layout.port.openSOS()
                onAskSomebodyOn: layout.port.askSomebodyOntoTheChannel()
                // Each join starts with the fan closed.
                onVisibleChanged: if (!visible) open = false
            }

            Column {
                id: roundButtons
                objectName: "ptt-round-buttons"
                visible: layout.joined
                x: L10n.rightToLeft ? centre.gutter : centre.width - centre.gutter - width
                y: centre.figures.controlsTop
                spacing: 10
                CircleIconButton {
                    objectName: "ptt-raise-hand"
                    icon: layout.port && layout.port.handRaised ? "\u270B" : "\u{1F91A}"
                    label: L10n.text("ptt.raise", L10n.revision)
                    active: layout.port ? layout.port.handRaised : false
                    background: active ? AppTheme.alpha(AppTheme.error, 0.92) : PttViews.surfaceHighFor(AppTheme.dark)
                    iconColor: active ? "#FFFFFF" : AppTheme.onSurface
                    onTapped: layout.port.toggleHand()
                }
                CircleIconButton {
                    objectName: "ptt-react"
                    icon: "\u263A+"
                    label: "React"
                    onTapped: layout.port.openReactions()
                }
                CircleIconButton {
                    objectName: "ptt-open-channel-chat"
                    visible: layout.port ? layout.port.mayReadTheChannelChat : false
                    icon: "\u{1F5E8}\uFE0E"
                    label: "This channel's messages"
                    onTapped: layout.port.openTheChannelChat()
                }
                CircleIconButton {
                    objectName: "ptt-open-channel-people"
                    visible: layout.port ? layout.port.maySeeWhoIsHere : false
                    icon: "\u{1F465}\uFE0E"
                    label: "Who is on this channel"
                    onTapped: layout.port.openWhoIsHere()
                }
            }

            // The banner stands between the speed dial and the round buttons when the band between
            // them holds it; on a narrow page it takes the page's width, as before.
            Loader {
                objectName: "ptt-emergency-banner"
                readonly property real beside: layout.joined ? Math.max(speedDial.width, roundButtons.width) + 8 : 0
                readonly property real band: centre.width - 2 * (centre.gutter + beside)
                anchors.horizontalCenter: parent.horizontalCenter
                y: 180
                width: Math.min(520, band >= 280 ? band : centre.width - 2 * centre.gutter)
                sourceComponent: layout.emergencyBanner
            }

            RaisedHandsPanel {
                visible: layout.joined && names.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                // 70 clears the floor card alone; an open tray or a link line pushes it up.
                anchors.bottomMargin: Math.max(centre.figures.bottomInset + 70, centre.figures.bottomInset + bottomColumn.height + 8)
                width: Math.min(520, centre.width - 2 * centre.gutter)
                names: layout.port ? layout.port.raisedHandNames : []
                tappable: names.length > 2
                onTapped: {
                    raisedHandsSheet.names = names
                    raisedHandsSheet.open()
                }
            }

            FloatingReactionsOverlay {
                anchors.fill: parent
                controller: layout.port ? layout.port.floatingReactions : null
            }
        }
        SidePanel {
            objectName: "ptt-chats-side-panel"
            visible: layout.sidePanels
            windowWidth: layout.windowWidth
            height: parent.height
            Loader { anchors.fill: parent; active: layout.sidePanelsMade; sourceComponent: layout.chatsPanel }
        }
    }

    AudioControlSheet {
        id: audioSheet
        onSpeakerCutToggled: function(cut) { layout.port.setSpeakerOutputMuted(cut) }
        onRouteChosen: function(route) { layout.port.audioRouteChosen(route) }
    }
    RaisedHandsSheet { id: raisedHandsSheet }
}
