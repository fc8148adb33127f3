import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The live SOS: the user's voice goes to everybody on the channel until they end it.
Item {
    id: screen
    objectName: "sosSpeakScreen"

    property RoutePage page
    property SosSpeakController controller: SosSpeakController {
        objectName: "sosSpeakController"
        onLeave: (where) => {
            if (where === "close" && AppRouter.depth > 1)
                AppRouter.pop()
            else
                // Back on the signed-in frame (kept under this page) with Talk selected.
                AppRouter.go("ptt", { tab: "talk" })
        }
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: Qt.callLater(controller.start)

    // A back action ends the SOS instead of leaving it running behind the talk screen.
    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; screen.controller.closeSOS() }
    Keys.onEscapePressed: (event) => { event.accepted = true; screen.controller.closeSOS() }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#8E1414" }
            GradientStop { position: 1; color: "#3E0606" }
        }
    }
    // The lighter centre, a little above the middle.
    Rectangle {
        width: Math.max(screen.width, screen.height) * 1.2
        height: width
        radius: width / 2
        x: (screen.width - width) / 2
        y: screen.height * 0.4 - height / 2
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(0.85, 0.17, 0.17, 0.45) }
            GradientStop { position: 1; color: "transparent" }
        }
        opacity: 0.8
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        // Header.
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            Rectangle {
                width: 32; height: 32; radius: 16
                color: "#E53935"
                Text { anchors.centerIn: parent; text: "!"; color: "white"; font.pixelSize: 20; font.bold: true }
            }
            Label {
                text: L10n.text("sos.title", L10n.revision)
                color: "white"
                font.pixelSize: 18
                font.bold: true
                font.letterSpacing: 1.6
            }
        }

        Flickable {
            id: middle
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: Math.max(height, body.implicitHeight)
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: body
                width: middle.width
                y: Math.max(0, (middle.height - implicitHeight) / 2)
                spacing: 14

                SosRadarPulse {
                    objectName: "sosSpeakPulse"
                    Layout.alignment: Qt.AlignHCenter
                    size: screen.controller.hasPosition ? Math.max(120, Math.min(180, middle.height * 0.3))
                                                        : Math.max(120, Math.min(230, middle.height * 0.4))
                    color: "#FF5252"
                    rings: 3
                    Rectangle {
                        anchors.centerIn: parent
                        width: 96; height: 96; radius: 48
                        color: "#E53935"
                        border.color: Qt.rgba(1, 0.4, 0.4, 0.6)
                        border.width: 6
                        Text { anchors.centerIn: parent; text: "\u{1F4E2}\uFE0E"; color: "white"; font.pixelSize: 40 }
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.text("sos.speakNow", L10n.revision)
                    color: "white"
                    font.pixelSize: 30
                    font.weight: Font.Black
                }
                Label {
                    Layout.fillWidth: true
                    Layout.maximumWidth: 460
                    Layout.alignment: Qt.AlignHCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Your voice is live to everyone on the channel. You do not need to hold the talk button."
                    color: Qt.rgba(1, 1, 1, 0.75)
                    font: AppTheme.bodyMedium
                }
                // Location card.
                Rectangle {
                    objectName: "sosLocationCard"
                    visible: screen.controller.hasPosition
                    Layout.fillWidth: true
                    Layout.maximumWidth: 460
                    Layout.alignment: Qt.AlignHCenter
                    implicitHeight: cardColumn.implicitHeight + 24
                    radius: 18
                    color: Qt.rgba(1, 1, 1, 0.1)
                    border.color: Qt.rgba(1, 1, 1, 0.2)
                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8
                        RowLayout {
                            spacing: 6
                            Label { text: "\u{1F4CD}\uFE0E"; color: "white" }
                            Label { text: "Your location is being shared"; color: "white"; font.bold: true }
                        }
                        Loader {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 140
                            active: screen.controller.hasPosition
                            sourceComponent: SosLocationMap {
                                latitude: screen.controller.latitude
                                longitude: screen.controller.longitude
                                mapHeight: 140
                            }
                        }
                    }
                }
            }
        }

        Button {
            id: endButton
            objectName: "sosEnd"
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 52
            text: L10n.text("sos.end", L10n.revision)
            background: Rectangle { radius: 14; color: endButton.down ? "#FFEBEE" : "white" }
            contentItem: Label {
                text: "\u25A0  " + endButton.text
                color: "#B71C1C"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 16
                font.bold: true
            }
            onClicked: screen.controller.closeSOS()
        }
    }
}
