import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Somebody asks the user onto a channel: join, say no, or say no with a reason.
Rectangle {
    id: screen
    objectName: "channel-invite-screen"

    property RoutePage page
    // Made with the page; tests may hand one in, and the invitation with it.
    property ChannelInviteScreenController controller: ChannelInviteScreenController {}
    property var invite: page ? page.extra : undefined

    // The invitation is drawn in the call screens' palette.
    readonly property CallPalette callPalette: CallPalette {}
    readonly property color accent: callPalette.accent
    readonly property color muted: callPalette.mutedText
    readonly property color red: callPalette.red
    readonly property color green: callPalette.green

    color: callPalette.background
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: Material.Dark
    Material.accent: accent

    Component.onCompleted: controller.start(invite)
    Component.onDestruction: controller.dispose()

    Connections {
        target: screen.controller
        function onCloseRequested() {
            if (screen.page && AppRouter.depth > 1 && AppRouter.top() === screen.page)
                AppRouter.pop()
        }
        function onReasonSheetRequested() { reasonSheet.open() }
    }

    // The soft glow near the top.
    Rectangle {
        width: Math.min(screen.width, 520) * 1.2
        height: width
        radius: width / 2
        anchors.horizontalCenter: parent.horizontalCenter
        y: -height * 0.45
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.8; color: AppTheme.alpha(screen.accent, 0.16) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    component InviteButton: ColumnLayout {
        id: inviteButton
        // The round button's fixed identifier.
        property string key
        property string symbol
        property string label
        property color fill
        signal clicked()
        spacing: 8
        RoundButton {
            objectName: inviteButton.key
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 68
            Layout.preferredHeight: 68
            enabled: !screen.controller.busy
            Accessible.name: inviteButton.label
            background: Rectangle { radius: 34; color: inviteButton.fill; opacity: parent.enabled ? 1 : 0.5 }
            contentItem: Text {
                text: inviteButton.symbol
                color: screen.callPalette.text
                font.pixelSize: 28
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: inviteButton.clicked()
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: inviteButton.label
            color: screen.callPalette.text
        }
    }

    ColumnLayout {
        width: Math.min(460, screen.width - 32)
        anchors.centerIn: parent
        spacing: 14

        // The inviter's picture; their initial in the accent colour when there is none.
        PersonPicture {
            objectName: "invite-face"
            Layout.alignment: Qt.AlignHCenter
            size: 96
            address: screen.controller.inviterPicture
            fallback: Component {
                Rectangle {
                    radius: 48
                    color: screen.accent
                    Text {
                        objectName: "invite-initial"
                        anchors.centerIn: parent
                        text: screen.controller.inviterInitial
                        textFormat: Text.PlainText
                        // Dark on the light accent, where white would not read.
                        color: screen.callPalette.background
                        font.pixelSize: 40
                        font.bold: true
                    }
                }
            }
        }
        Label {
            objectName: "invite-inviter-name"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: screen.controller.inviterName
            textFormat: Text.PlainText
            color: screen.callPalette.text
            font.pixelSize: 26
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "is asking you to join"
            color: screen.muted
        }
        Label {
            objectName: "invite-channel-name"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: screen.controller.channelLine
            textFormat: Text.PlainText
            color: screen.accent
            font: AppTheme.titleLarge
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "invite-countdown"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: screen.controller.countdownLine
            color: screen.muted
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 18
            spacing: 56
            InviteButton {
                key: "invite-decline"
                symbol: "\u2715"
                label: "No thanks"
                fill: screen.red
                onClicked: screen.controller.decline("")
            }
            InviteButton {
                key: "invite-join"
                symbol: "\u{1F4E1}"
                label: "Join"
                fill: screen.green
                onClicked: screen.controller.join()
            }
        }
        Button {
            objectName: "invite-decline-with-a-reason"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            // The page is dark in both themes.
            ink: enabled ? screen.accent : screen.muted
            enabled: !screen.controller.busy
            text: "\u{1F4AC}  No, and say why"
            onClicked: screen.controller.declineWithAReason()
        }
    }

    // "No, and say why": a chosen reason closes the sheet with it; a dismissal sends nothing.
    Popup {
        id: reasonSheet
        objectName: "invite-reason-sheet"
        parent: Overlay.overlay
        modal: true
        padding: 16
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
        property string chosen
        onAboutToShow: chosen = ""
        onClosed: if (chosen.length > 0) screen.controller.reasonChosen(chosen)
        Material.theme: Material.Dark
        background: Rectangle { color: screen.callPalette.surface; radius: 20 }
        contentItem: ColumnLayout {
            spacing: 6
            // The sheet lives in the window's overlay, outside the page's mirroring.
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 40; height: 4; radius: 2
                color: screen.muted
            }
            Label { text: "Say no, and say why"; color: screen.callPalette.text; font.bold: true; font.pixelSize: 17 }
            Label { text: "They are told what you chose."; color: screen.muted }
            Repeater {
                model: screen.controller.reasons
                delegate: ItemDelegate {
                    required property string modelData
                    objectName: "invite-reason-" + modelData
                    Layout.fillWidth: true
                    text: "\u{1F4AC}  " + modelData
                    onClicked: {
                        reasonSheet.chosen = modelData
                        reasonSheet.close()
                    }
                }
            }
        }
    }
}
