import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Zelmor

// The full-screen player of a chat video: the poster behind, the video or the waiting ring or the
// failure in the middle, and a top bar with the title, the download's progress, the settings and
// the caller's actions. The controller does the work; this page lays it out.
Item {
    id: screen
    objectName: "chatVideoPlayerPage"

    property RoutePage page
    property ChatVideoPlayer controller: ChatVideoPlayer {
        objectName: "chatVideoPlayer"
        videoSink: video.videoSink
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    // The player is dark in every theme: its controls stand on black.
    Material.theme: Material.Dark
    // Opened by the router, the page carries the player's inputs.
    Component.onCompleted: {
        if (page) {
            controller.inputs = page.extra
            controller.start()
        }
    }
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; controller.close() }
    Keys.onBackPressed: (event) => { event.accepted = true; controller.close() }

    Rectangle { anchors.fill: parent; color: "black" }

    Image {
        anchors.fill: parent
        visible: source.toString() !== ""
        source: controller.poster
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.35) }
    }

    VideoOutput {
        id: video
        objectName: "video-output"
        anchors.fill: parent
        visible: controller.initialised && controller.trouble === ""
        fillMode: VideoOutput.PreserveAspectFit
    }

    // Waiting: a ring that shows how far the download is, or spins while that is unknown.
    Column {
        objectName: "video-waiting"
        anchors.centerIn: parent
        spacing: 12
        visible: !controller.initialised && controller.trouble === ""

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 46
            height: 46
            readonly property bool known: controller.slot && controller.slot.here === 1 && controller.slot.howFar >= 0
            Canvas {
                id: ring
                anchors.fill: parent
                property real howFar: parent.known ? controller.slot.howFar : 0.25
                onHowFarChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2.6
                    ctx.lineCap = "round"
                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.24)
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 2)
                    ctx.stroke()
                    ctx.strokeStyle = "white"
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2 - 2, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * howFar)
                    ctx.stroke()
                }
                RotationAnimator on rotation {
                    running: !ring.parent.known && ring.visible
                    from: 0; to: 360; duration: 1000; loops: Animation.Infinite
                }
            }
        }
        Text {
            objectName: "video-waiting-text"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text !== ""
            text: controller.waitingText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
        }
    }

    // The failure face.
    ColumnLayout {
        objectName: "video-trouble"
        anchors.centerIn: parent
        width: Math.min(parent.width - 56, 420)
        spacing: 0
        visible: controller.trouble !== ""

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "\u{1F6AB}"
            color: "white"
            font.pixelSize: 44
        }
        Item { Layout.preferredHeight: 14 }
        Text {
            objectName: "video-trouble-text"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeight: 1.4
            text: controller.trouble
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 15
        }
        Item { Layout.preferredHeight: 18 }
        Button {
            objectName: "video-try-again"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: "\u21BB  Try again"
            onClicked: controller.tryAgain()
        }
    }

    // Taps toggle the controls; a double tap plays or pauses.
    TapHandler {
        onTapped: controller.tap()
        onDoubleTapped: controller.doubleTap()
    }

    // The top bar.
    Rectangle {
        id: top
        objectName: "video-top-bar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64
        opacity: controller.controlsShown ? 1 : 0
        enabled: controller.controlsShown
        Behavior on opacity { NumberAnimation { duration: 180 } }
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.7) }
            GradientStop { position: 1; color: "transparent" }
        }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 4
            spacing: 0
            ToolButton {
                objectName: "video-back"
                text: L10n.rightToLeft ? "\u2192" : "\u2190"
                font.pixelSize: 22
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                Accessible.name: "Back"
                onClicked: controller.close()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: controller.title
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "video-how-much"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: controller.howMuchHasArrived
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.8)
                    font.pixelSize: 12
                            maximumLineCount: 1
                }
            }
            ToolButton {
                objectName: "video-settings"
                text: "\u2699"
                font.pixelSize: 20
                ToolTip.visible: hovered
                ToolTip.text: "Settings"
                Accessible.name: "Settings"
                onClicked: { controller.sheetOpened(); settings.open() }
            }
            ToolButton {
                objectName: "video-more"
                visible: controller.actions.length > 0
                text: "\u22EE"
                font.pixelSize: 20
                ToolTip.visible: hovered
                ToolTip.text: "More"
                Accessible.name: "More"
                onClicked: { controller.sheetOpened(); menu.open() }
            }
        }
    }

    component SheetHeading: Text {
        leftPadding: 18
        rightPadding: 18
        topPadding: 16
        bottomPadding: 8
        color: Qt.rgba(1, 1, 1, 0.54)
        font.pixelSize: 12
        font.bold: true
        font.letterSpacing: 0.4
    }

    component DarkSheet: Drawer {
        edge: Qt.BottomEdge
        width: screen.width
        Material.theme: Material.Dark
        background: Rectangle {
            color: "#1C1C1E"
            radius: 16
            // Square bottom corners: only the top ones are rounded.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 16
                color: parent.color
            }
        }
    }

    DarkSheet {
        id: settings
        objectName: "video-settings-sheet"
        onClosed: controller.sheetClosed()
        contentItem: ColumnLayout {
            spacing: 0
            SheetHeading { text: "Speed" }
            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 8
                Repeater {
                    model: [0.5, 0.75, 1.0, 1.25, 1.5, 2.0]
                    // A chip: outlined, filled white when chosen.
                    delegate: AbstractButton {
                        id: chip
                        required property real modelData
                        objectName: "video-speed-" + modelData
                        text: controller.speedLabel(modelData)
                        checkable: true
                        checked: controller.speed === modelData
                        implicitWidth: chipLabel.implicitWidth + 28
                        implicitHeight: 32
                        onClicked: controller.chooseSpeed(modelData)
                        background: Rectangle {
                            radius: 16
                            color: chip.checked ? "white" : chip.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                            border.width: 1
                            border.color: chip.checked ? "white" : Qt.rgba(1, 1, 1, 0.32)
                        }
                        contentItem: Text {
                            id: chipLabel
                            text: chip.text
                            color: chip.checked ? "#1C1C1E" : "white"
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
            SheetHeading { text: "Video quality" }
            Repeater {
                model: controller.qualityRows
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "video-quality-" + modelData.choice
                    Layout.fillWidth: true
                    onClicked: {
                        if (modelData.choice >= 0) {
                            settings.close()
                            controller.chooseSize(modelData.choice)
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Text {
                            text: modelData.chosen ? "\u2714" : "\u25CB"
                            color: "white"
                            font.pixelSize: 16
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { text: modelData.label; textFormat: Text.PlainText; color: "white"; font.pixelSize: 14 }
                            Text {
                                Layout.fillWidth: true
                                text: modelData.under
                                textFormat: Text.PlainText
                                color: Qt.rgba(1, 1, 1, 0.6)
                                font.pixelSize: 12
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
            Switch {
                id: loopSwitch
                objectName: "video-loop"
                Layout.leftMargin: 12
                Layout.bottomMargin: 12
                text: "\u{1F501}  Loop"
                checked: controller.loop
                // The sheet is dark in every theme.
                contentItem: Text {
                    leftPadding: loopSwitch.indicator && !loopSwitch.mirrored ? loopSwitch.indicator.width + loopSwitch.spacing : 0
                    rightPadding: loopSwitch.indicator && loopSwitch.mirrored ? loopSwitch.indicator.width + loopSwitch.spacing : 0
                    text: loopSwitch.text
                    font: loopSwitch.font
                    color: "white"
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                onToggled: controller.chooseLoop(checked)
            }
        }
    }

    DarkSheet {
        id: menu
        objectName: "video-menu"
        property int chosen: -1
        onOpened: chosen = -1
        onClosed: {
            controller.sheetClosed()
            if (chosen >= 0)
                controller.runAction(chosen)
        }
        contentItem: ColumnLayout {
            spacing: 0
            Repeater {
                model: controller.actions
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    objectName: "video-action-" + index
                    Layout.fillWidth: true
                    text: modelData.icon + "  " + modelData.label
                    onClicked: { menu.chosen = index; menu.close() }
                }
            }
        }
    }
}
