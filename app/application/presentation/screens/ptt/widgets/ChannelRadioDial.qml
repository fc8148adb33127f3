import QtQuick
import QtQuick.Controls
import Zelmor

// The channel picker drawn as a radio's tuning dial: the channel the needle points at with a
// Connect or Disconnect button, and below it a looping wheel of numbered positions that clicks
// at each position and asks the host to switch when it comes to rest on another channel.
// The host answers a switchRequest by calling answer(index, accepted).
Item {
    id: dial
    // [{name, canJoin}] in the host's order.
    property var channels: []
    property string selectedName
    property bool joined: false
    property bool connecting: false
    property bool pttAllowed: true
    signal switchRequest(int index)
    signal channelTap(string name)
    signal connectRequested()
    signal disconnectRequested()

    readonly property int count: channels.length
    readonly property var names: channels.map(function(c) { return c.name })
    property int committedIndex: 0
    property int highlightedIndex: 0
    property bool aligning: false
    property bool switching: false
    // Positions passed by the user's own turns (each a click).
    property int clicks: 0
    readonly property color accent: PttViews.accentFor(AppTheme.dark)
    readonly property var shown: count > 0 ? channels[Math.max(0, Math.min(count - 1, highlightedIndex))] : ({ name: "", canJoin: false })

    function indexForName(name) { return PttViews.dialIndexForName(names, name) }

    // The screen's answer to a switch request.
    function answer(index, accepted) {
        if (!switching)
            return
        if (accepted)
            committedIndex = index
        else
            alignTo(committedIndex)
        switching = false
    }

    function alignTo(target) {
        if (count < 2 || !wheel) {
            highlightedIndex = target
            return
        }
        aligning = true
        highlightedIndex = target
        wheel.currentIndex = target
        alignEnd.restart()
    }

    function handleScrollEnd() {
        if (switching || aligning || count < 2)
            return
        var i = PttViews.dialMod(wheel.currentIndex, count)
        if (i === committedIndex)
            return
        switching = true
        switchRequest(i)
    }

    onSelectedNameChanged: syncSelection()
    onChannelsChanged: syncSelection()
    function syncSelection() {
        var i = indexForName(selectedName)
        if (i !== committedIndex && !switching) {
            committedIndex = i
            alignTo(i)
        }
    }
    Component.onCompleted: {
        committedIndex = indexForName(selectedName)
        highlightedIndex = committedIndex
        if (wheel)
            wheel.currentIndex = committedIndex
    }

    Timer { id: alignEnd; interval: 340; onTriggered: dial.aligning = false }

    objectName: "ptt-channel-dial"
    visible: count > 0
    implicitHeight: count > 0 ? column.implicitHeight + 20 : 0
    height: implicitHeight
    opacity: pttAllowed ? 1 : 0.55
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.text("ptt.dial.title", L10n.revision)

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.10)
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: PttViews.surfaceFor(AppTheme.dark)
        border.width: 1
        border.color: AppTheme.alpha(dial.accent, 0.22)
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 6

        Item {
            width: parent.width
            height: 40
            Row {
                id: pick
                objectName: "ptt-channel-quick-pick"
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                width: parent.width - connectButton.width - 8
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dial.shown.canJoin ? "\u{1F4E1}\uFE0E" : "\u{1F512}\uFE0E"
                    color: dial.shown.canJoin ? dial.accent : AppTheme.alpha(AppTheme.onSurface, 0.4)
                    font.pixelSize: 16
                }
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(nameText.implicitWidth, pick.width - 60)
                    height: nameText.implicitHeight
                    clip: true
                    Text {
                        id: nameText
                        objectName: "ptt-channel-dial-name"
                        width: parent.width
                        text: dial.shown.name
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.bold: true
                        elide: Text.ElideRight
                        color: dial.shown.canJoin ? AppTheme.onSurface : AppTheme.alpha(AppTheme.onSurface, 0.45)
                        // A new name slides up into place while it fades in.
                        onTextChanged: nameIn.restart()
                        ParallelAnimation {
                            id: nameIn
                            NumberAnimation { target: nameText; property: "opacity"; from: 0; to: 1; duration: 200 }
                            NumberAnimation { target: nameText; property: "y"; from: 8; to: 0; duration: 200; easing.type: Easing.OutCubic }
                        }
                    }
                }
                Text {
                    visible: dial.count >= 2
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u25BE"
                    font.pixelSize: 16
                    color: AppTheme.onSurfaceVariant
                }
            }
            MouseArea {
                anchors.fill: pick
                enabled: dial.count >= 2
                onClicked: dial.openQuickPick()
            }
            Rectangle {
                id: connectButton
                objectName: "ptt-connect-button"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: 34
                width: connectRow.implicitWidth + 24
                radius: 17
                readonly property color tone: dial.joined ? "#E57373" : dial.accent
                color: AppTheme.alpha(tone, 0.16)
                border.width: 1
                border.color: AppTheme.alpha(tone, 0.6)
                Accessible.role: Accessible.Button
                Accessible.name: connectLabel.text
                Row {
                    id: connectRow
                    anchors.centerIn: parent
                    spacing: 6
                    BusyIndicator {
                        visible: dial.connecting
                        running: visible
                        width: 18; height: 18
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        visible: !dial.connecting
                        anchors.verticalCenter: parent.verticalCenter
                        text: dial.joined ? "\u26D3" : "\u23FB"
                        font.pixelSize: 14
                        color: connectButton.tone
                    }
                    Text {
                        id: connectLabel
                        objectName: "ptt-connect-label"
                        anchors.verticalCenter: parent.verticalCenter
                        text: dial.joined ? L10n.text("ptt.disconnect", L10n.revision) : L10n.text("ptt.connect", L10n.revision)
                        font.pixelSize: 13
                        font.bold: true
                        color: connectButton.tone
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (dial.connecting)
                            return
                        if (dial.joined)
                            dial.disconnectRequested()
                        else
                            dial.connectRequested()
                    }
                }
            }
        }

        Item {
            visible: dial.count >= 2
            width: parent.width
            height: visible ? 8 + 52 : 0
            // The needle over the centre.
            Canvas {
                id: needle
                anchors.horizontalCenter: parent.horizontalCenter
                y: 0
                width: 14; height: 8
                z: 3
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.fillStyle = dial.accent
                    ctx.beginPath(); ctx.moveTo(0, 0); ctx.lineTo(14, 0); ctx.lineTo(7, 8); ctx.closePath(); ctx.fill()
                }
                Connections { target: dial; function onAccentChanged() { needle.requestPaint() } }
            }
            Item {
                id: strip
                y: 8
                width: parent.width
                height: 52
                clip: true
                Rectangle {
                    anchors.centerIn: parent
                    width: 56; height: parent.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: AppTheme.alpha(dial.accent, 0) }
                        GradientStop { position: 0.5; color: AppTheme.alpha(dial.accent, 0.22) }
                        GradientStop { position: 1; color: AppTheme.alpha(dial.accent, 0) }
                    }
                }
                PathView {
                    id: wheel
                    objectName: "ptt-channel-dial-wheel"
                    readonly property int slots: Math.max(1, Math.min(dial.count, Math.floor(strip.width / 46)))
                    anchors.fill: parent
                    model: dial.count >= 2 ? dial.count : 0
                    pathItemCount: slots
                    interactive: dial.pttAllowed
                    snapMode: PathView.SnapOneItem
                    highlightRangeMode: PathView.StrictlyEnforceRange
                    preferredHighlightBegin: 0.5
                    preferredHighlightEnd: 0.5
                    highlightMoveDuration: 320
                    path: Path {
                        startX: strip.width / 2 - wheel.slots * 46 / 2; startY: 26
                        PathAttribute { name: "itemScale"; value: 0.82 }
                        PathAttribute { name: "itemOpacity"; value: 0.2 }
                        PathLine { x: strip.width / 2; y: 26 }
                        PathAttribute { name: "itemScale"; value: 1.0 }
                        PathAttribute { name: "itemOpacity"; value: 1.0 }
                        PathLine { x: strip.width / 2 + wheel.slots * 46 / 2; y: 26 }
                        PathAttribute { name: "itemScale"; value: 0.82 }
                        PathAttribute { name: "itemOpacity"; value: 0.2 }
                    }
                    delegate: DialItem {}
                    onCurrentIndexChanged: {
                        var i = PttViews.dialMod(currentIndex, dial.count)
                        if (i === dial.highlightedIndex)
                            return
                        dial.highlightedIndex = i
                        if (!dial.aligning) {
                            dial.clicks += 1
                            PttViews.dialTick()
                        }
                    }
                    onMovementEnded: dial.handleScrollEnd()
                    // The user's own turn ends an alignment still under way: otherwise a turn
                    // begun within its 340 ms comes to rest unanswered, on a channel not joined.
                    onDraggingChanged: {
                        if (dragging && dial.aligning) {
                            alignEnd.stop()
                            dial.aligning = false
                        }
                    }
                }
                // The selected slot's frame.
                Rectangle {
                    anchors.centerIn: parent
                    width: 50; height: 28; radius: 8
                    color: "transparent"
                    border.width: 1.2
                    border.color: AppTheme.alpha(dial.accent, 0.6)
                }
                // The ends fade out.
                Rectangle {
                    width: parent.width * 0.08; height: parent.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: PttViews.surfaceFor(AppTheme.dark) }
                        GradientStop { position: 1; color: AppTheme.alpha(PttViews.surfaceFor(AppTheme.dark), 0) }
                    }
                }
                Rectangle {
                    anchors.right: parent.right
                    width: parent.width * 0.08; height: parent.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: AppTheme.alpha(PttViews.surfaceFor(AppTheme.dark), 0) }
                        GradientStop { position: 1; color: PttViews.surfaceFor(AppTheme.dark) }
                    }
                }
            }
        }
    }

    component DialItem: Item {
        id: item
        required property int index
        readonly property bool highlighted: index === dial.highlightedIndex
        readonly property bool joinable: dial.channels[index] ? dial.channels[index].canJoin : false
        width: 46
        height: 52
        scale: PathView.itemScale !== undefined ? PathView.itemScale : 1
        opacity: (PathView.itemOpacity !== undefined ? PathView.itemOpacity : 1) * (joinable ? 1 : 0.5)
        Row {
            id: marks
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6
            height: 22
            spacing: 3
            Repeater {
                model: 7
                Rectangle {
                    readonly property bool centre: index === 3
                    anchors.bottom: parent.bottom
                    width: centre ? 2.4 : 1.2
                    height: centre ? (item.highlighted ? 20 : 10) : 6
                    radius: 1
                    color: centre && item.highlighted ? dial.accent : AppTheme.alpha(AppTheme.onSurface, 0.35)
                    Behavior on height { NumberAnimation { duration: 160 } }
                }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: marks.bottom
            anchors.topMargin: 2
            text: item.index + 1
            font.pixelSize: item.highlighted ? 14 : 10
            font.weight: item.highlighted ? Font.Black : Font.Normal
            color: item.highlighted ? dial.accent : AppTheme.alpha(AppTheme.onSurface, 0.55)
            Behavior on font.pixelSize { NumberAnimation { duration: 160 } }
        }
    }

    function openQuickPick() {
        if (!pttAllowed || count < 2)
            return
        quickPick.open()
    }

    AdaptiveModal {
        id: quickPick
        objectName: "ptt-channel-quick-pick-sheet"
        maxWidth: 420
        contentComponent: Component {
            Rectangle {
                LayoutMirroring.enabled: L10n.rightToLeft
                LayoutMirroring.childrenInherit: true
                implicitHeight: pickColumn.implicitHeight + 32
                color: PttViews.surfaceFor(AppTheme.dark)
                radius: 16
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8
                    width: 40; height: 4; radius: 2
                    color: AppTheme.alpha(AppTheme.onSurface, 0.3)
                }
                Column {
                    id: pickColumn
                    x: 12
                    y: 22
                    width: parent.width - 24
                    Repeater {
                        model: dial.channels
                        delegate: ItemDelegate {
                            objectName: "ptt-quick-pick-row-" + index
                            width: pickColumn.width
                            height: 40
                            enabled: modelData.canJoin
                            contentItem: Row {
                                spacing: 10
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: !modelData.canJoin ? "\u{1F512}\uFE0E" : (modelData.name === dial.selectedName ? "\u25C9" : "\u25CB")
                                    color: !modelData.canJoin ? AppTheme.alpha(AppTheme.onSurface, 0.35)
                                        : (modelData.name === dial.selectedName ? dial.accent : AppTheme.onSurfaceVariant)
                                    font.pixelSize: 16
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: pickColumn.width - 90
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.bold: modelData.name === dial.selectedName
                                    color: modelData.canJoin ? AppTheme.onSurface : AppTheme.alpha(AppTheme.onSurface, 0.4)
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: index + 1
                                    color: AppTheme.onSurfaceVariant
                                }
                            }
                            onClicked: quickPick.finish(modelData.name)
                        }
                    }
                }
            }
        }
        onFinished: function(value) {
            if (value !== undefined && value !== dial.selectedName)
                dial.channelTap(value)
        }
    }
}
