import QtQuick
import QtQuick.Controls

// Start-up failed: one dark page, English only, no controls.
Rectangle {
    id: page
    objectName: "startupErrorApp"
    required property string failureText
    color: "#121316"
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u26A0"
            font.pixelSize: 48
            color: "#ffb4ab"
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.bold: true
            color: "#ffffff"
            text: "The app could not start"
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#d0d0d8"
            text: "A required component failed to initialize. Restart the app, and if the problem continues, reinstall it."
        }
        Label {
            objectName: "startupMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            textFormat: Text.PlainText
            // The theme may be what failed: plain sizes only.
            font.pixelSize: 12
            color: "#9a9aa2"
            text: page.failureText
        }
    }
}
