import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Zelmor

// Who is on the joined channel. Hold a person's picture to whisper to them alone; let go to stop.
Item {
    id: screen
    // The glow and ring of the picture being whispered to.
    readonly property color whisperTone: "#ff7043"
    objectName: "participantsPage"

    property RoutePage page
    property ParticipantsController controller: ParticipantsController { objectName: "participantsController" }
    readonly property double windowWidth: Window.window ? Window.window.width : width
    // A phone-sized window gets the app's background; a wider one shows through.
    readonly property bool narrow: windowWidth < 600
    // The raised hands sway by a fifth of their width, 500 ms each way.
    property real handShift: 0
    // Without a GPU (the software renderer) the masks and tints draw nothing: the pictures are
    // shown as they are instead.
    readonly property bool shadersWork: GraphicsInfo.api !== GraphicsInfo.Software

    function back() {
        if (AppRouter.depth > 1)
            AppRouter.pop()
        else
            AppRouter.go("ptt")
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; screen.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; screen.back() }

    SequentialAnimation on handShift {
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 0.2; duration: 500; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.2; to: 0; duration: 500; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        anchors.fill: parent
        visible: screen.narrow
        color: AppTheme.surface
    }
    AppBackground {
        anchors.fill: parent
        visible: screen.narrow
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Rectangle {
            objectName: "participants-heading"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            radius: 16
            color: AppTheme.panel
            border.color: AppTheme.border
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 16
                spacing: 6
                ToolButton {
                    objectName: "participants-back"
                    text: L10n.rightToLeft ? "\u2192" : "\u2190"
                    font.pixelSize: 20
                    focusPolicy: Qt.NoFocus
                    Accessible.name: "Back"
                    onClicked: screen.back()
                }
                Label {
                    Layout.fillWidth: true
                    text: "Participants"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                objectName: "participants-empty"
                visible: screen.controller.count === 0
                anchors.centerIn: parent
                width: 80
                height: 80
                AssetGenImage {
                    id: noUser
                    anchors.fill: parent
                    asset: "assets/images/ptt/no_user.png"
                    symbol: "\u{1F465}"
                    symbolColor: AppTheme.alpha(AppTheme.onSurface, 0.3)
                    visible: noUser.failed || !screen.shadersWork
                    opacity: noUser.failed ? 1 : 0.6
                }
                ColorOverlay {
                    anchors.fill: parent
                    visible: !noUser.failed && screen.shadersWork
                    source: noUser
                    color: AppTheme.alpha(AppTheme.onSurface, 0.3)
                }
            }

            ListView {
                id: list
                objectName: "participants-list"
                anchors.fill: parent
                clip: true
                spacing: 6
                // By count: a new roster state updates the rows in place, so a held picture is
                // not rebuilt under the finger.
                model: screen.controller.count
                // A press that turns into a scroll ends the whisper like a release.
                onMovementStarted: if (screen.controller.holding) screen.controller.releaseAvatar()
                delegate: ParticipantRow {
                    required property int index
                    width: ListView.view.width
                    row: screen.controller.rows[index] || ({})
                    controller: screen.controller
                    handShift: screen.handShift
                    shadersWork: screen.shadersWork
                }
            }
        }
    }

    component ParticipantRow: Rectangle {
        id: rowItem
        property var row: ({})
        property ParticipantsController controller
        property real handShift: 0
        property bool shadersWork: true
        objectName: "participant-row-" + row.socketId
        height: 68
        radius: 14
        color: AppTheme.alpha(AppTheme.surface, AppTheme.dark ? 0.35 : 0.75)

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 12
            spacing: 12

            Item {
                objectName: "participant-avatar-" + rowItem.row.socketId
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                Accessible.role: Accessible.Button
                Accessible.name: rowItem.row.isMe ? (rowItem.row.name || "") : "Hold to whisper to " + (rowItem.row.name || "")

                Rectangle {
                    anchors.centerIn: parent
                    width: 58; height: 58; radius: 29
                    visible: rowItem.row.highlighted === true
                    color: AppTheme.alpha(screen.whisperTone, 0.35)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: AppTheme.alpha(AppTheme.primary, 0.12)
                    border.width: rowItem.row.highlighted ? 3 : 1
                    border.color: rowItem.row.highlighted ? screen.whisperTone : AppTheme.alpha(AppTheme.primary, 0.4)
                }
                // The picture is clipped round by itself, so it shows without a GPU as well.
                PersonPicture {
                    id: picture
                    objectName: "participant-picture-" + rowItem.row.socketId
                    anchors.centerIn: parent
                    size: 46
                    address: rowItem.row.avatar || ""
                    fallback: Component {
                        Text {
                            text: "\u{1F464}\uFE0E"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            // A web picture stands in at 23 until it shows; no picture at all at 24.
                            font.pixelSize: rowItem.row.avatarKind === "web" ? 23 : 24
                            color: AppTheme.primary
                        }
                    }
                }
                MouseArea {
                    objectName: "participant-press-" + rowItem.row.socketId
                    anchors.fill: parent
                    preventStealing: false
                    // The user's own picture has no whisper.
                    enabled: rowItem.row.isMe !== true
                    onPressed: rowItem.controller.pressAvatar(rowItem.row.socketId || "")
                    onReleased: rowItem.controller.releaseAvatar()
                    onCanceled: rowItem.controller.releaseAvatar()
                }
            }

            Label {
                objectName: "participant-name-" + rowItem.row.socketId
                Layout.fillWidth: true
                text: rowItem.row.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: AppTheme.bodyLarge
                color: AppTheme.onSurface
            }

            ToolButton {
                objectName: "participant-chat-" + rowItem.row.socketId
                visible: rowItem.controller.privateChatAllowed
                text: "\u{1F4AC}\uFE0E"
                focusPolicy: Qt.NoFocus
                ToolTip.visible: hovered
                ToolTip.text: "Private chat"
                Accessible.name: "Private chat"
                onClicked: rowItem.controller.openPrivateChat(rowItem.row.socketId || "")
            }
            Text {
                objectName: "participant-speaker-off-" + rowItem.row.socketId
                visible: rowItem.row.speakerOff === true
                text: "\u{1F507}\uFE0E"
                font.pixelSize: 20
                color: AppTheme.onSurface
            }
            Item {
                objectName: "participant-whisper-off-" + rowItem.row.socketId
                visible: rowItem.row.whisperOff === true
                Layout.preferredWidth: 25
                Layout.preferredHeight: 25
                AssetGenImage {
                    id: earMute
                    anchors.fill: parent
                    asset: "assets/images/ptt/ear_mute.png"
                    symbol: "\u{1F9BB}"
                    symbolColor: AppTheme.onSurface
                    visible: earMute.failed || !rowItem.shadersWork
                }
                ColorOverlay {
                    anchors.fill: parent
                    visible: !earMute.failed && rowItem.shadersWork
                    source: earMute
                    color: AppTheme.onSurface
                }
            }
            Text {
                objectName: "participant-hand-" + rowItem.row.socketId
                visible: rowItem.row.handRaised === true
                text: "\u270B"
                font.pixelSize: 22
                transform: Translate { x: rowItem.handShift * 22 }
            }
        }
    }
}
