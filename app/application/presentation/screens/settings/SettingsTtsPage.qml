import QtQuick
import QtQuick.Controls
import Zelmor

// "Text to Speech": the read-aloud card over the settings controller's speech values.
SettingsScaffold {
    id: ttsPage
    objectName: "settingsTtsPage"
    property RoutePage page
    readonly property SettingsController controller: page ? page.inputs.controller : null
    title: "Text to Speech"
    SettingsTtsPageState { id: speech; controller: ttsPage.controller }

    SettingsWarmUp {
        anchors.fill: parent
        action: function() { speech.warmUp() }
        Cli009NotificationWorkflowView {
            objectName: "ttsCard"
            anchors.fill: parent
            view: speech.view
            onReadAloudSwitched: function(on) { speech.setReadAloud(on) }
            onLanguageChosen: function(tag) { speech.pickLanguage(tag) }
            onChatSwitched: function(scope, on) { speech.setChat(scope, on) }
            onSayWhoSwitched: function(on) { speech.setSayWho(on) }
            onFilterChosen: function(filter) { speech.setFilter(filter) }
            onOperatorAlertsSwitched: function(on) { speech.setOperatorAlerts(on) }
            onLowerVolumeSwitched: function(on) { speech.setLowerVolume(on) }
            onRepeatCountChosen: function(count) { speech.setRepeatCount(count) }
            onRepeatIntervalChosen: function(seconds) { speech.setRepeatInterval(seconds) }
            onMute: function(minutes) { speech.mute(minutes) }
            onTestVoice: speech.testVoice()
            onPreview: function(source) { speech.preview(source) }
            onOpenPhoneVoices: speech.openPhoneVoices()
            onInstallVoice: speech.installVoices()
            onDismissLanguageHelp: speech.dismissLanguageHelp()
        }
    }
}
