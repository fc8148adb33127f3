import QtQuick
import QtQuick.Controls
import Zelmor

// Picks a place to send: the map opens on the user's position with a fixed pin in its centre;
// one button sends where the user is (or the place under the pin once the map was moved away),
// and, when the account may, three buttons start a live share. It answers through `picked`.
Item {
    id: sheet
    property bool mayShareLive: false
    // Inside the attachment sheet: no handle or heading.
    property bool bare: false
    signal picked(var place)
    implicitWidth: 420
    implicitHeight: 560

    SendAPlaceController {
        id: chooser
        mayShareLive: sheet.mayShareLive
        onPicked: (place) => sheet.picked(place)
        onChanged: if (hereKnown && !finding && !moved) { moved = true; Qt.callLater(() => map.moveTo(hereLatitude, hereLongitude, 16)) }
        property bool moved: false
    }
    ChatMapTiles { id: tiles }
    Component.onCompleted: chooser.find()

    Column {
        anchors.fill: parent
        Item {
            visible: !sheet.bare
            width: parent.width
            height: visible ? 52 : 0
            Rectangle { width: 36; height: 4; radius: 2; color: AppTheme.outlineVariant; anchors.horizontalCenter: parent.horizontalCenter; y: 8 }
            Label {
                objectName: "send-a-place-heading"
                y: 22
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Send a place"
                font.pixelSize: 17
                font.bold: true
            }
        }
        Item {
            id: area
            width: parent.width
            height: parent.height - (sheet.bare ? 0 : 52) - problemText.height - choices.height
            clip: true
            BusyIndicator { anchors.centerIn: parent; running: chooser.finding; visible: chooser.finding; width: 32; height: 32 }
            TileMapView {
                id: map
                objectName: "send-a-place-map"
                anchors.fill: parent
                visible: !chooser.finding
                interactive: true
                latitude: 51.5
                longitude: -0.12
                zoom: 3
                background: "#E0E0E0"
                urlTemplate: tiles.urlTemplate
                nightLook: AppTheme.dark ? "sheet" : ""
                onCameraMoved: if (!chooser.finding) chooser.cameraAt(latitude, longitude)
            }
            Rectangle {
                objectName: "send-a-place-here"
                visible: !chooser.finding && chooser.hereKnown
                readonly property point at: { map.revision; return map.pointOf(chooser.hereLatitude, chooser.hereLongitude) }
                x: at.x - 9; y: at.y - 9
                width: 18; height: 18; radius: 9
                color: AppTheme.primary
                border.color: "white"
                border.width: 2
            }
            Text {
                // The fixed pin: its point on the map centre; touches go through to the map.
                visible: !chooser.finding
                text: "\uD83D\uDCCD"
                color: AppTheme.error
                font.pixelSize: 30
                x: area.width / 2 - width / 2
                y: area.height / 2 - height + 4 - 26 + height / 2
            }
            Button {
                objectName: "place-recentre"
                visible: !chooser.finding && chooser.hereKnown
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                width: 44; height: 44
                padding: 0
                horizontalPadding: 0
                topInset: 0
                bottomInset: 0
                text: "\u25CE"
                font.pixelSize: 18
                ink: AppTheme.onSurface
                // Round and filled, so it stands out on the map.
                background: Rectangle { radius: width / 2; color: AppTheme.surface; border.color: AppTheme.outlineVariant }
                onClicked: map.moveTo(chooser.hereLatitude, chooser.hereLongitude, 16)
            }
        }
        Label {
            id: problemText
            objectName: "send-a-place-problem"
            visible: chooser.problem !== ""
            height: visible ? implicitHeight + 12 : 0
            width: parent.width
            leftPadding: 16; rightPadding: 16; topPadding: 6
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: AppTheme.error
            font.pixelSize: 13
            text: chooser.problem
        }
        Rectangle {
            id: choices
            width: parent.width
            height: choiceColumn.implicitHeight + 24
            color: AppTheme.panel
            Rectangle { width: parent.width; height: 1; color: AppTheme.border }
            Column {
                id: choiceColumn
                x: 16; y: 12
                width: parent.width - 32
                spacing: 8
                Button {
                    objectName: "send-the-place"
                    width: parent.width
                    highlighted: true
                    enabled: chooser.maySend
                    text: chooser.movedAway ? "\uD83D\uDCCD  Send this place" : "\u25CE  Send where I am"
                    onClicked: chooser.send(0)
                }
                Label {
                    objectName: "share-live-caption"
                    visible: sheet.mayShareLive && chooser.hereKnown
                    width: parent.width
                    // Set, so that right to left mirrors it to the reading side.
                    horizontalAlignment: Text.AlignLeft
                    text: "Or share where you are as you go"
                    font.pixelSize: 12
                    font.bold: true
                }
                Row {
                    visible: sheet.mayShareLive && chooser.hereKnown
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: [{ label: "15 minutes", seconds: 900 }, { label: "1 hour", seconds: 3600 }, { label: "8 hours", seconds: 28800 }]
                        Button {
                            required property var modelData
                            objectName: "share-live-" + modelData.seconds
                            width: (parent.width - 16) / 3
                            flat: false
                            text: modelData.label
                            onClicked: chooser.send(modelData.seconds)
                        }
                    }
                }
            }
        }
    }
}
