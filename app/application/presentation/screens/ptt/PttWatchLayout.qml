import QtQuick
import QtQuick.Controls
import Zelmor

// The talk screen on a very small space: the channel, the talk control, a one-line floor
// status and three actions (audio, raise hand, SOS).
Item {
    id: watch
    property PttScreenPort port
    signal audioRequested()
    readonly property bool compact: height < 180
    readonly property bool joined: port ? port.joined : false

    objectName: "ptt-watch-layout"

    Column {
        id: stack
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 6
        spacing: 4

        Loader {
            id: channelLine
            width: parent.width
            sourceComponent: watch.port && watch.port.channels.length > 0 ? channelControl : channelNotice
        }
        Item {
            id: talkSpace
            width: parent.width
            height: Math.max(0, stack.height - channelLine.height - statusBlock.height - 2 * stack.spacing)
            clip: true
            SoundRecordingButton {
                id: control
                objectName: "ptt-talk-control"
                anchors.centerIn: parent
                scale: Math.min(1, talkSpace.width / width, talkSpace.height / height)
                pressEnabled: watch.port ? watch.port.mayPressTalk : false
                whisperActive: watch.port ? watch.port.whisperActive : false
                blockedBySpeaker: watch.port ? watch.port.blockedBySpeaker : false
                blockedMessage: watch.port ? watch.port.blockedMessage : ""
                externalActive: watch.port ? watch.port.externalActive : false
                onStart: watch.port.startUiPtt()
                onStop: watch.port.stopUiPtt()
            }
        }
        Item {
            id: statusBlock
            width: parent.width
            height: watch.compact ? 28 : (28 + (actions.visible ? 4 + actions.height : 0))
            WatchFloorStatusChip {
                id: chip
                width: watch.compact ? parent.width - (actions.visible ? actions.width + 4 : 0) : parent.width
            }
            WatchActionRow {
                id: actions
                visible: watch.joined
                x: watch.compact ? (L10n.rightToLeft ? 0 : parent.width - width) : 0
                y: watch.compact ? 1 : chip.height + 4
                width: watch.compact ? implicitWidth : parent.width
            }
        }
    }

    Component {
        id: channelNotice
        ChannelBarNotice {
            compact: true
            loading: watch.port ? watch.port.channelsLoading : false
            message: watch.port ? watch.port.channelsError : ""
            canRetry: false
        }
    }
    Component {
        id: channelControl
        WatchChannelControl {}
    }

    component WatchChannelControl: Rectangle {
        id: bar
        objectName: "ptt-watch-channel"
        readonly property var channels: watch.port.channels
        readonly property string selected: watch.port.selectedChannelName
        height: 36
        radius: 12
        color: AppTheme.panelColorOf(AppTheme.dark, 0.26, 0.84)
        border.width: 1
        border.color: AppTheme.border
        Row {
            id: pickRow
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 8
            width: parent.width - power.width - 20
            spacing: 4
            Text { anchors.verticalCenter: parent.verticalCenter; text: "\u{1F4E1}\uFE0E"; color: AppTheme.primary; font.pixelSize: 13 }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: pickRow.width - 40
                text: bar.selected.trim() !== "" ? bar.selected.trim() : L10n.text("ptt.chooseChannel", L10n.revision)
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.onSurface
            }
            Text { visible: bar.channels.length >= 2; anchors.verticalCenter: parent.verticalCenter; text: "\u25BE"; color: AppTheme.onSurfaceVariant }
        }
        MouseArea {
            objectName: "ptt-watch-channel-pick"
            anchors.fill: pickRow
            onClicked: if (watch.port.pttAllowed && bar.channels.length >= 2) watchPick.open()
        }
        Item {
            id: power
            objectName: "ptt-watch-power"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 30; height: 30
            readonly property color tone: watch.joined ? AppTheme.error : AppTheme.primary
            BusyIndicator { anchors.centerIn: parent; width: 20; height: 20; visible: watch.port.joining; running: visible }
            Text {
                anchors.centerIn: parent
                visible: !watch.port.joining
                text: watch.joined ? "\u26D3" : "\u23FB"
                color: power.tone
                font.pixelSize: 15
            }
            MouseArea {
                id: powerArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    if (watch.port.joining) return
                    if (watch.joined) watch.port.disconnectCurrentChannel()
                    else watch.port.connectSelectedChannel()
                }
            }
            ToolTip.visible: powerArea.containsMouse
            ToolTip.text: watch.joined ? "Disconnect" : "Connect"
        }
        AdaptiveModal {
            id: watchPick
            objectName: "ptt-watch-channel-list"
            maxWidth: 360
            contentComponent: Component {
                Column {
                    id: pickList
                    LayoutMirroring.enabled: L10n.rightToLeft
                    LayoutMirroring.childrenInherit: true
                    topPadding: 12
                    bottomPadding: 12
                    Repeater {
                        model: bar.channels
                        delegate: ItemDelegate {
                            width: watchPick.width
                            height: 36
                            enabled: modelData.canJoin
                            contentItem: Row {
                                spacing: 8
                                Text {
                                    text: !modelData.canJoin ? "\u{1F512}\uFE0E" : (modelData.name === bar.selected ? "\u25C9" : "\u25CB")
                                    color: !modelData.canJoin ? AppTheme.alpha(AppTheme.onSurface, 0.35) : modelData.name === bar.selected ? AppTheme.primary : AppTheme.onSurfaceVariant
                                }
                                Text { text: modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; color: AppTheme.onSurface }
                            }
                            onClicked: watchPick.finish(modelData.name)
                        }
                    }
                }
            }
            onFinished: function(value) {
                if (value !== undefined && value !== bar.selected)
                    watch.port.onChannelTap(value)
            }
        }
    }

    component WatchFloorStatusChip: Rectangle {
        readonly property var view: watch.port ? watch.port.watchFloorView : ({})
        objectName: "ptt-watch-floor-chip"
        height: 28
        radius: 10
        color: AppTheme.panelColorOf(AppTheme.dark, 0.22, 0.78)
        border.width: 1
        border.color: AppTheme.alpha(view.accent || "#607D8B", 0.24)
        Accessible.role: Accessible.StaticText
        Accessible.name: (view.title || "") + ". " + (view.headline || "")
        Row {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 8
            width: parent.width - 16
            spacing: 6
            Text { text: view.icon || ""; color: view.accent || "#607D8B"; font.pixelSize: 12 }
            Text {
                width: parent.width - 24
                text: view.headline || ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.onSurface
            }
        }
    }

    component WatchActionRow: Row {
        spacing: watch.compact ? 3 : 4
        readonly property real buttonWidth: watch.compact ? 28 : (width - 2 * spacing) / 3
        WatchActionButton {
            objectName: "ptt-watch-audio"
            symbol: watch.port && watch.port.speakerMuted ? "\u{1F507}\uFE0E" : PttViews.audioRouteSymbol(watch.port ? watch.port.audioRoute : 1)
            label: L10n.text("ptt.audio", L10n.revision)
            tone: watch.port && watch.port.speakerMuted ? AppTheme.error : AppTheme.primary
            width: parent.buttonWidth
            onTapped: watch.audioRequested()
        }
        WatchActionButton {
            objectName: "ptt-watch-raise"
            symbol: watch.port && watch.port.handRaised ? "\u270B" : "\u{1F91A}"
            label: L10n.text("ptt.raise", L10n.revision)
            tone: watch.port && watch.port.handRaised ? AppTheme.error : AppTheme.primary
            width: parent.buttonWidth
            onTapped: if (watch.joined) watch.port.toggleHand()
        }
        WatchActionButton {
            objectName: "ptt-watch-sos"
            symbol: "SOS"
            label: L10n.text("ptt.sos", L10n.revision)
            tone: AppTheme.error
            width: parent.buttonWidth
            onTapped: watch.port.openSOS()
        }
    }

    component WatchActionButton: Rectangle {
        id: tile
        property string symbol
        property string label
        property color tone
        signal tapped()
        height: watch.compact ? 26 : 30
        radius: 10
        color: AppTheme.alpha(tone, 0.13)
        Accessible.role: Accessible.Button
        Accessible.name: label
        Text {
            anchors.centerIn: parent
            text: tile.symbol
            color: tile.tone
            font.pixelSize: tile.symbol === "SOS" ? (watch.compact ? 9 : 11) : (watch.compact ? 15 : 17)
            font.bold: tile.symbol === "SOS"
        }
        MouseArea { id: tileArea; anchors.fill: parent; hoverEnabled: true; onClicked: tile.tapped() }
        ToolTip.visible: tileArea.containsMouse
        ToolTip.text: label
    }
}
