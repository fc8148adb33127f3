import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The "Text to Speech" card. It holds no state: the settings page hands it the view model and
// rebuilds it when the settings change; every control only raises its callback.
Item {
    id: card
    objectName: "cli009Card"
    Material.accent: AppTheme.primary
    property var view: ({})
    signal readAloudSwitched(bool on)
    signal languageChosen(string tag)
    signal chatSwitched(string scope, bool on)
    signal sayWhoSwitched(bool on)
    signal filterChosen(string filter)
    signal operatorAlertsSwitched(bool on)
    signal lowerVolumeSwitched(bool on)
    signal repeatCountChosen(int count)
    signal repeatIntervalChosen(int seconds)
    signal mute(int minutes) // 0 clears the mute
    signal testVoice()
    signal preview(string source)
    signal openPhoneVoices()
    signal installVoice()
    signal dismissLanguageHelp()

    readonly property bool inputOn: view.inputEnabled === true
    readonly property bool readAloud: view.enabled === true
    readonly property real contentWidth: Math.min(width - 24, 1120)
    readonly property real sectionWidth: contentWidth >= 980 ? (contentWidth - 16) / 2 : contentWidth >= 700 ? (contentWidth - 12) / 2 : contentWidth
    readonly property var stateColours: ({ "loading": "#4FC3F7", "success": "#43A047", "empty": "#F9A825", "denied": "#E53935", "disabled": "#FB8C00", "error": "#E53935" })
    readonly property var stateIcons: ({ "loading": "\u21BB", "success": "\u2714", "empty": "\uD83D\uDDE3", "denied": "\u29B8", "disabled": "\uD83D\uDD07", "error": "\u2716" })
    function t(key) { return L10n.text(key, L10n.revision) }

    component Section: AppCard {
        default property alias content: inner.data
        property string title
        width: card.sectionWidth
        implicitHeight: inner.implicitHeight + 24
        ColumnLayout {
            id: inner
            x: 12; y: 12
            width: parent.width - 24
            spacing: 6
            enabled: card.inputOn
            Label { text: parent.parent.title; font.bold: true; font.pixelSize: 16; color: AppTheme.onSurface }
        }
    }
    component SwitchRow: TinySwitchTile {
        property string titleKey
        property string lineKey
        property alias checked: row.value
        id: row
        objectName: "switch-" + titleKey
        Layout.fillWidth: true
        title: card.t(titleKey)
        subtitle: lineKey !== "" ? card.t(lineKey) : ""
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            width: card.contentWidth
            x: (card.width - width) / 2
            y: 12
            spacing: 12

            // Status banner.
            RowLayout {
                spacing: 10
                Pill {
                    objectName: "cli009StatusPill"
                    textObjectName: "cli009Label"
                    icon: card.stateIcons[card.view.state] || ""
                    text: card.t(card.view.labelKey || "")
                    textColor: card.stateColours[card.view.state] || AppTheme.onSurface
                    background: AppTheme.alpha(card.stateColours[card.view.state] || "#888888", 0.18)
                }
                Label { text: card.t("tts.voicePlayback"); font.pixelSize: 18; font.bold: true; color: AppTheme.onSurface }
            }

            Flow {
                Layout.fillWidth: true
                spacing: card.contentWidth >= 980 ? 16 : 12

                Section {
                    title: card.t("tts.playback")
                    SwitchRow { titleKey: "tts.readAloud"; lineKey: "tts.readAloudLine"; checked: card.readAloud; onToggled: (on) => card.readAloudSwitched(on) }
                    SwitchRow { titleKey: "tts.operatorAlerts"; lineKey: "tts.operatorAlertsLine"; checked: card.view.operatorAlerts === true; onToggled: (on) => card.operatorAlertsSwitched(on) }
                }

                Section {
                    title: card.t("tts.chats")
                    Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; text: card.t("tts.chatsNote") }
                    Repeater {
                        model: [["private", "tts.chat.private"], ["team", "tts.chat.team"], ["branch", "tts.chat.branch"], ["channel", "tts.chat.channel"]]
                        delegate: SwitchRow {
                            titleKey: modelData[1]
                            lineKey: modelData[1] + "Line"
                            checked: (card.view.chatsToRead || []).indexOf(modelData[0]) >= 0
                            onToggled: (on) => card.chatSwitched(modelData[0], on)
                        }
                    }
                    SwitchRow { titleKey: "tts.sayWho"; lineKey: "tts.sayWhoLine"; checked: card.view.sayWhoSentIt === true; onToggled: (on) => card.sayWhoSwitched(on) }
                    Label { text: card.t("tts.whichMessages"); font.bold: true; color: AppTheme.onSurface }
                    Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; text: card.t("tts.botNote") }
                    RowLayout {
                        Repeater {
                            model: [["everyMessage", "tts.allMessages"], ["botsOnly", "tts.onlyBots"]]
                            delegate: Button {
                                objectName: "filter-" + modelData[0]
                                Layout.fillWidth: true
                                text: card.t(modelData[1])
                                readonly property bool current: card.view.messageFilter === modelData[0]
                                background: Rectangle { radius: 8; color: parent.current ? AppTheme.primary : "transparent"; border.color: AppTheme.border }
                                contentItem: Label {
                                    text: parent.text
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: parent.current ? AppTheme.onPrimary : AppTheme.onSurface
                                }
                                onClicked: card.filterChosen(modelData[0])
                            }
                        }
                    }
                }

                Section {
                    title: card.t("tts.voice")
                    Label { text: card.t("tts.language"); color: AppTheme.onSurface }
                    Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; text: card.t("tts.languageLine") }
                    ComboBox {
                        id: languages
                        objectName: "cli009Language"
                        Layout.fillWidth: true
                        model: card.view.languages || []
                        currentIndex: {
                            const list = card.view.languages || []
                            for (let i = 0; i < list.length; ++i) if (list[i].tag === card.view.selectedLanguage) return i
                            return -1
                        }
                        displayText: currentIndex >= 0 ? model[currentIndex].name + (model[currentIndex].suffixKey ? card.t(model[currentIndex].suffixKey) : "") : ""
                        delegate: ItemDelegate {
                            width: languages.width
                            text: modelData.name + (modelData.suffixKey ? card.t(modelData.suffixKey) : "")
                        }
                        onActivated: (index) => { if (index >= 0) card.languageChosen(model[index].tag) }
                    }
                    Rectangle {
                        objectName: "cli009InstallHelp"
                        visible: card.view.help !== undefined && card.view.help.headline !== undefined
                        Layout.fillWidth: true
                        implicitHeight: helpColumn.implicitHeight + 20
                        radius: 10
                        color: AppTheme.alpha(AppTheme.primary, 0.08)
                        ColumnLayout {
                            id: helpColumn
                            x: 10; y: 10; width: parent.width - 20
                            RowLayout {
                                Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font.bold: true; color: AppTheme.onSurface; text: card.view.help ? (card.view.help.headline || "") : "" }
                                ToolButton { objectName: "cli009DismissHelp"; text: "\u2715"; onClicked: card.dismissLanguageHelp() }
                            }
                            Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; text: card.t("tts.help.belongsToDevice") }
                            Repeater {
                                model: card.view.help ? (card.view.help.stepKeys || []) : []
                                delegate: Label { Layout.fillWidth: true; wrapMode: Text.Wrap; color: AppTheme.onSurface; text: (index + 1) + ". " + card.t(modelData) }
                            }
                            Button {
                                objectName: "cli009InstallVoice"
                                visible: card.view.help !== undefined && (card.view.help.buttonKey || "") !== ""
                                text: card.view.help ? card.t(card.view.help.buttonKey || "") : ""
                                onClicked: card.installVoice()
                            }
                            Label {
                                visible: card.view.help !== undefined && (card.view.help.buttonKey || "") !== ""
                                Layout.fillWidth: true; wrapMode: Text.Wrap; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant
                                text: card.t("tts.help.comeBack")
                            }
                        }
                    }
                    RowLayout {
                        Button { objectName: "cli009TestVoice"; Layout.fillWidth: true; text: card.t("tts.testVoice"); enabled: card.readAloud; onClicked: card.testVoice() }
                        Button { objectName: "cli009PhoneVoices"; Layout.fillWidth: true; text: card.t("tts.phoneVoices"); onClicked: card.openPhoneVoices() }
                    }
                    Label { visible: card.view.showHelp === true; Layout.fillWidth: true; wrapMode: Text.Wrap; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; text: card.t("tts.missingVoice") }
                    Label { objectName: "cli009Error"; visible: (card.view.errorText || "") !== ""; Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText; color: AppTheme.error; text: card.view.errorText || "" }
                }

                Section {
                    title: card.t("tts.repeatAndMute")
                    Label { text: card.t("tts.repeatCount"); color: AppTheme.onSurface }
                    ComboBox {
                        objectName: "cli009RepeatCount"
                        Layout.fillWidth: true
                        model: [1, 2, 3, 4, 5]
                        displayText: L10n.format("tts.times", { "n": currentValue }, L10n.revision)
                        currentIndex: model.indexOf(card.view.repeatCount)
                        onActivated: (index) => { if (index >= 0) card.repeatCountChosen(model[index]) }
                    }
                    Label { text: card.t("tts.repeatInterval"); color: AppTheme.onSurface }
                    ComboBox {
                        objectName: "cli009RepeatInterval"
                        Layout.fillWidth: true
                        model: [0, 5, 8, 15, 30, 60]
                        displayText: currentValue === 0 ? card.t("tts.noPause") : L10n.format("tts.seconds", { "n": currentValue }, L10n.revision)
                        currentIndex: model.indexOf(card.view.repeatIntervalSeconds)
                        onActivated: (index) => { if (index >= 0) card.repeatIntervalChosen(model[index]) }
                    }
                    SwitchRow { titleKey: "tts.lowerVolume"; lineKey: "tts.lowerVolumeLine"; checked: card.view.lowerChannelVolume === true; onToggled: (on) => card.lowerVolumeSwitched(on) }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: [[15, "tts.mute15"], [30, "tts.mute30"], [60, "tts.mute60"], [0, "tts.clearMute"]]
                            delegate: Button { objectName: "cli009Mute" + modelData[0]; text: card.t(modelData[1]); onClicked: card.mute(modelData[0]) }
                        }
                    }
                }

                Section {
                    title: card.t("tts.tryPreview")
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: ["privateChat", "publicChat", "teamChat", "branchChat", "channelNotice", "systemEvent", "manageVek"]
                            delegate: Button { objectName: "cli009Preview-" + modelData; text: card.t("tts.preview." + modelData); enabled: card.readAloud; onClicked: card.preview(modelData) }
                        }
                    }
                }
            }
        }
    }
}
