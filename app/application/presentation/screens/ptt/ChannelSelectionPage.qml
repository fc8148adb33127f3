import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Name yourself, pick a channel and join it; a joined channel hands over to the talk screen.
Item {
    id: screen
    objectName: "channel-selection-page"

    property RoutePage page
    // Made with the page; tests may hand one in.
    property ChannelSelectionController controller: ChannelSelectionController {}

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    Component.onCompleted: controller.start(page ? page.provided() : null)

    Connections {
        target: screen.controller
        function onFocusName() { nameField.forceActiveFocus() }
        function onRouteRequested(location) { AppRouter.go(location) }
        function onDialogOpened(id, kind, content) {
            const dialog = oneAtATime.createObject(screen, { content: content })
            dialog.answered.connect((accepted) => screen.controller.answerDialog(id, accepted))
            dialog.open()
        }
    }

    Component {
        id: oneAtATime
        OneAtATimeDialog { }
    }

    AppBackground { anchors.fill: parent }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        clip: true

        AppCard {
            id: card
            width: Math.min(460, screen.width - 32)
            height: column.implicitHeight + 48
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (parent.height - height) / 2)

            ColumnLayout {
                id: column
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
                spacing: 16

                // Title.
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 56; height: 56; radius: 18
                    color: AppTheme.alpha(AppTheme.primary, 0.14)
                    Text { anchors.centerIn: parent; text: "\u{1F4AC}"; font.pixelSize: 26 }
                }
                Label {
                    objectName: "channel-selection-title"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.text("channel.title", L10n.revision)
                    font: AppTheme.titleLarge
                    color: AppTheme.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.text("channel.subtitle", L10n.revision)
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                // Name.
                TextField {
                    id: nameField
                    objectName: "channel-selection-name"
                    Layout.fillWidth: true
                    placeholderText: "\u{1F464}  " + L10n.text("channel.nameLabel", L10n.revision)
                    text: screen.controller.name
                    onTextEdited: screen.controller.name = text
                    EnterKey.type: Qt.EnterKeyDone
                    Connections {
                        target: screen.controller
                        function onNameChanged() {
                            if (nameField.text !== screen.controller.name)
                                nameField.text = screen.controller.name
                        }
                    }
                }

                // Channels, by the list's state.
                BusyIndicator {
                    objectName: "channel-selection-loading"
                    Layout.alignment: Qt.AlignHCenter
                    visible: screen.controller.listState === "loading"
                    running: visible
                }
                // The picker sizes itself as it opens; the layout follows its height.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: picker.height
                    visible: screen.controller.listState === "loaded"
                    CustomExpansionTile {
                        id: picker
                        objectName: "channel-selection-picker"
                        width: parent.width
                        title: screen.controller.pickerTitle
                        options: screen.controller.channelNames
                        leading: Component {
                            Item {
                                width: 30; height: 30
                                Image {
                                    id: picture
                                    anchors.fill: parent
                                    source: "qrc:/Zelmor/assets/images/channel/channel.png"
                                    visible: status === Image.Ready
                                }
                                Loader {
                                    active: picture.status === Image.Error
                                    sourceComponent: SymbolInstead {
                                        symbol: "\u{1F4E1}"
                                        size: 30
                                        color: AppTheme.primary
                                        errorText: "assets/images/channel/channel.png"
                                    }
                                }
                            }
                        }
                        onSelected: (option) => screen.controller.pickChannel(option)
                    }
                }
                Label {
                    objectName: "channel-selection-none"
                    Layout.fillWidth: true
                    visible: screen.controller.listState === "empty"
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.text("channel.noChannels", L10n.revision)
                    color: AppTheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                ColumnLayout {
                    visible: screen.controller.listState === "error"
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        objectName: "channel-selection-error"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: screen.controller.errorMessage
                        textFormat: Text.PlainText
                        color: AppTheme.error
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "channel-selection-retry"
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        text: "\u21BB  " + L10n.text("action.retry", L10n.revision)
                        onClicked: screen.controller.retry()
                    }
                }

                // Join.
                Button {
                    id: joinButton
                    objectName: "channel-selection-join"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    highlighted: true
                    enabled: screen.controller.canJoin
                    onClicked: screen.controller.join()
                    contentItem: Item {
                        implicitHeight: 24
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            opacity: screen.controller.joining ? 0 : 1
                            Behavior on opacity { NumberAnimation { duration: 180 } }
                            Text { text: "\u279C"; color: joinButton.enabled ? AppTheme.onPrimary : AppTheme.onSurfaceVariant; font.pixelSize: 18 }
                            Text {
                                text: L10n.text("channel.join", L10n.revision)
                                color: joinButton.enabled ? AppTheme.onPrimary : AppTheme.onSurfaceVariant
                                font: AppTheme.bodyLarge
                            }
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            opacity: screen.controller.joining ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 180 } }
                            BusyIndicator { width: 20; height: 20; running: screen.controller.joining }
                            Text {
                                objectName: "channel-selection-joining"
                                text: L10n.text("channel.joining", L10n.revision)
                                color: AppTheme.onSurfaceVariant
                                font: AppTheme.bodyLarge
                            }
                        }
                    }
                }
            }
        }
    }
}
