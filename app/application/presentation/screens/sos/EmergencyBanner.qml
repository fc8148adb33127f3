import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Shown on the talk screen while SOS calls are active on the channel: who needs help, what that
// means for the channel, where the first located caller is; "End SOS" when the call is the user's.
Item {
    id: banner
    objectName: "emergencyBanner"
    // Rows as EmergencyBannerModel.rows makes them; never empty while shown.
    property var sosCalls: []

    implicitHeight: column.implicitHeight + 28

    EmergencyBannerModel {
        id: model
        sosCalls: banner.sosCalls
    }

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 6
        radius: 18
        color: "#66D32F2F"
    }
    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 4
        radius: 18
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#E53935" }
            GradientStop { position: 1; color: "#B71C1C" }
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            SosRadarPulse {
                size: 34
                color: "white"
                rings: 2
                Text { anchors.centerIn: parent; text: "\u26A0\uFE0E"; color: "white"; font.pixelSize: 16 }
            }
            Label {
                objectName: "emergencyBannerTitle"
                Layout.fillWidth: true
                text: model.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
                font.weight: Font.Black
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Label {
            objectName: "emergencyBannerExplanation"
            Layout.fillWidth: true
            text: model.explanation
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.9)
            font.pixelSize: 13
        }
        ColumnLayout {
            visible: model.hasLocation
            Layout.fillWidth: true
            spacing: 6
            Loader {
                Layout.fillWidth: true
                Layout.preferredHeight: 150
                active: model.hasLocation
                sourceComponent: SosLocationMap {
                    latitude: model.latitude
                    longitude: model.longitude
                    mapHeight: 150
                }
            }
            RowLayout {
                spacing: 6
                Label { text: "\u{1F4CD}\uFE0E"; color: "white" }
                Label {
                    objectName: "emergencyBannerLocationCaption"
                    Layout.fillWidth: true
                    text: model.locationCaption
                    textFormat: Text.PlainText
                    color: "white"
                    elide: Text.ElideRight
                }
            }
        }
        Button {
            id: endButton
            objectName: "emergencyBannerEndSos"
            visible: model.ownSos
            Layout.fillWidth: true
            text: L10n.text("sos.end", L10n.revision)
            background: Rectangle { radius: 12; color: endButton.down ? "#FFEBEE" : "white" }
            contentItem: Label {
                text: "\u25A0  " + endButton.text
                horizontalAlignment: Text.AlignHCenter
                color: "#B71C1C"
                font.bold: true
            }
            onClicked: model.endOwnSos()
        }
    }
}
