import QtQuick
import Zelmor

// The centred hold-to-talk control of the normal layout, fed from the talk screen.
Item {
    id: mainPanel
    property PttScreenPort port
    property alias talkControl: control
    SoundRecordingButton {
        id: control
        objectName: "ptt-talk-control"
        anchors.centerIn: parent
        pressEnabled: mainPanel.port ? mainPanel.port.mayPressTalk : false
        whisperActive: mainPanel.port ? mainPanel.port.whisperActive : false
        blockedBySpeaker: mainPanel.port ? mainPanel.port.blockedBySpeaker : false
        blockedMessage: mainPanel.port ? mainPanel.port.blockedMessage : ""
        externalActive: mainPanel.port ? mainPanel.port.externalActive : false
        onStart: mainPanel.port.startUiPtt()
        onStop: mainPanel.port.stopUiPtt()
    }
}
