import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The talk page: the channel list, joining and leaving, the floor line and a hold-to-talk
// button, all driven by TalkScreenController. Space talks while nothing else holds the keyboard
// focus, so the buttons here never take the focus by a click.
FocusScope {
    id: screen
    objectName: "talk-screen"

    property RoutePage page
    property TalkScreenController controller: TalkScreenController {}
    readonly property var dialogs: ({})

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    focus: true

    AppBackground { anchors.fill: parent }

    function t(key) { return L10n.text(key, L10n.revision) }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Label {
            objectName: "talk-title"
            Layout.fillWidth: true
            text: screen.controller.joined ? screen.controller.selectedChannelName : screen.t("ptt.selectChannel")
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
            elide: Text.ElideRight
        }

        // The channel list, or why there is none.
        ListView {
            id: channelList
            objectName: "talk-channel-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            visible: count > 0
            model: screen.controller.channels
            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool selected: modelData.name === screen.controller.selectedChannelName
                objectName: "talk-channel-" + modelData.name
                width: ListView.view.width
                focusPolicy: Qt.NoFocus
                highlighted: selected
                enabled: modelData.canJoin
                onClicked: screen.controller.tapChannel(modelData.name)
                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        radius: 5
                        color: row.selected && screen.controller.joined ? AppTheme.primary
                             : (row.selected ? AppTheme.alpha(AppTheme.primary, 0.35) : "transparent")
                        border.color: AppTheme.alpha(AppTheme.onSurface, 0.3)
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppTheme.onSurface
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                    }
                    Label {
                        visible: !row.modelData.canSpeak && row.modelData.canJoin
                        text: screen.t("ptt.listenOnly")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "talk-channel-notice"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: channelList.count === 0
            spacing: 8
            Item { Layout.fillHeight: true }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: screen.controller.channelsLoading
                visible: running
            }
            Label {
                objectName: "talk-channel-notice-text"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: AppTheme.onSurfaceVariant
                text: screen.controller.channelsLoading ? screen.t("ptt.channels.looking")
                    : (screen.controller.channelsError !== "" ? screen.controller.channelsError : screen.t("ptt.channels.none"))
            }
            Button {
                objectName: "talk-channels-retry"
                Layout.alignment: Qt.AlignHCenter
                visible: !screen.controller.channelsLoading && screen.controller.channelsError !== ""
                focusPolicy: Qt.NoFocus
                text: screen.t("ptt.channels.tryAgain")
                onClicked: screen.controller.reloadChannels()
            }
            Item { Layout.fillHeight: true }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "talk-join"
                Layout.fillWidth: true
                visible: !screen.controller.joined
                enabled: !screen.controller.joining
                focusPolicy: Qt.NoFocus
                highlighted: true
                text: screen.controller.joining ? screen.t("ptt.connect") + " " + screen.controller.joiningChannelName + "…"
                                                : screen.t("ptt.connect")
                onClicked: screen.controller.connectSelectedChannel()
            }
            Button {
                objectName: "talk-leave"
                Layout.fillWidth: true
                visible: screen.controller.joined
                focusPolicy: Qt.NoFocus
                text: screen.t("ptt.disconnect")
                onClicked: screen.controller.disconnectCurrentChannel()
            }
        }

        // The floor line.
        Label {
            objectName: "talk-floor-line"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: screen.controller.speakPermission ? AppTheme.onSurface : AppTheme.error
            text: screen.controller.statusText !== "" ? screen.controller.statusText
                : (screen.controller.joined ? screen.t("ptt.nobodySpeaking") : screen.t("ptt.chooseAndConnect"))
        }

        Loader {
            id: holdLoader
            objectName: "talk-hold-loader"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 132
            Layout.preferredHeight: 132
            active: screen.controller.joined
            sourceComponent: holdButton
        }

        Label {
            objectName: "talk-blocked-message"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: AppTheme.onSurfaceVariant
            visible: text !== ""
            text: screen.controller.joined && !screen.controller.mayPressTalk ? screen.controller.blockedMessage : ""
        }
    }

    Component {
        id: holdButton
        RoundButton {
            id: hold
            objectName: "talk-hold"
            // A press this control started: it must be released even if the control goes.
            property bool talking: false
            readonly property bool held: talking || screen.controller.externalActive
            width: 132
            height: 132
            radius: 66
            focusPolicy: Qt.NoFocus
            enabled: screen.controller.mayPressTalk || talking
            text: screen.t("ptt.ptt")
            font.pixelSize: 22
            font.weight: Font.Bold
            background: Rectangle {
                radius: width / 2
                color: !hold.enabled ? AppTheme.alpha(AppTheme.onSurface, 0.12) : (hold.held ? AppTheme.error : AppTheme.primary)
            }
            contentItem: Label {
                text: hold.text
                font: hold.font
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: hold.enabled ? "white" : AppTheme.alpha(AppTheme.onSurface, 0.38)
            }
            onPressed: { talking = true; screen.controller.pressTalk() }
            onReleased: end()
            onCanceled: end()
            function end() {
                if (!talking)
                    return
                talking = false
                screen.controller.releaseTalk()
            }
            Component.onDestruction: end()
        }
    }

    // Dialogs asked for by the controller; each closes on its own id.
    Component {
        id: askDialog
        Dialog {
            id: dialog
            property int dialogId
            property string kind
            property var content: ({})
            property bool answered: false
            property bool closedByController: false
            objectName: "talk-dialog-" + kind
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(parent ? parent.width - 32 : 360, 420)
            modal: true
            closePolicy: Popup.CloseOnEscape
            title: content.title || ""
            // Popups live in the window's overlay, outside the page's theme and direction.
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            background: Rectangle { radius: 20; color: AppTheme.dark ? "#2b2d31" : "#ffffff" }
            Label {
                width: parent ? parent.width : 0
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                lineHeight: 1.4
                text: dialog.content.text || ""
            }
            header: Label {
                text: dialog.title
                textFormat: Text.PlainText
                padding: 24
                bottomPadding: 0
                font.pixelSize: 20
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            footer: DialogButtonBox {
                background: Item { }
                Button {
                    objectName: dialog.kind === "swapChannels" ? "stay-on-this-channel" : "dial-confirm-cancel"
                    flat: true
                    focusPolicy: Qt.NoFocus
                    text: dialog.content.reject || ""
                    onClicked: dialog.answer(false)
                }
                Button {
                    objectName: dialog.kind === "swapChannels" ? "swap-channels" : "dial-confirm-switch"
                    highlighted: true
                    focusPolicy: Qt.NoFocus
                    text: dialog.content.accept || ""
                    onClicked: dialog.answer(true)
                }
            }
            function answer(accepted) {
                if (answered)
                    return
                answered = true
                screen.controller.answerDialog(dialogId, accepted)
                close()
            }
            onClosed: {
                if (!closedByController)
                    answer(false)
                destroy()
            }
        }
    }

    Component {
        id: reconnectDialog
        Popup {
            id: card
            property int dialogId
            property string kind
            property var content: ({})
            objectName: "talk-dialog-reconnect"
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            closePolicy: Popup.NoAutoClose
            Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
            enter: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
                NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: 180; easing.type: Easing.OutCubic }
            }
            Material.theme: AppTheme.dark ? Material.Dark : Material.Light
            background: Rectangle { radius: 16; color: AppTheme.dark ? "#2b2d31" : "#ffffff" }
            contentItem: RowLayout {
                objectName: "talk-reconnect-card"
                spacing: 14
                BusyIndicator { Layout.preferredWidth: 28; Layout.preferredHeight: 28; running: true }
                ColumnLayout {
                    spacing: 2
                    Label { text: card.content.title || ""; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: AppTheme.onSurface }
                    Label { text: card.content.text || ""; textFormat: Text.PlainText; color: AppTheme.onSurfaceVariant }
                }
            }
            property bool closedByController: false
            onClosed: {
                if (!closedByController)
                    screen.controller.answerDialog(dialogId, false)
                destroy()
            }
        }
    }

    Connections {
        target: screen.controller
        function onDialogOpened(id, kind, content) {
            const component = kind === "reconnect" ? reconnectDialog : askDialog
            const dialog = component.createObject(screen, { dialogId: id, kind: kind, content: content })
            if (!dialog) {
                screen.controller.answerDialog(id, false)
                return
            }
            screen.dialogs[id] = dialog
            dialog.open()
        }
        function onDialogClosed(id) {
            const dialog = screen.dialogs[id]
            delete screen.dialogs[id]
            if (!dialog)
                return
            dialog.closedByController = true
            dialog.close()
        }
    }
}
