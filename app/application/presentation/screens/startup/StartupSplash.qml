import QtQuick
import QtQuick.Controls

// Shown while start-up runs.
Pane {
    id: splash
    objectName: "startupSplash"
    property bool slow: false

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 16

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
        }
        Label {
            objectName: "startupSplashText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: splash.slow ? "Still getting ready. This is taking longer than usual\u2026"
                              : "Getting your channels ready\u2026"
        }
    }
}
