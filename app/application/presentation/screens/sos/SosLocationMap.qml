import QtQuick
import Zelmor

// A small fixed map of one position at zoom 6, on a dark card, with a pulsing SOS marker in the
// centre. It takes no input.
Item {
    id: map
    property real latitude
    property real longitude
    property real mapHeight: 140
    readonly property int zoom: 6
    readonly property real cornerRadius: 16

    implicitHeight: mapHeight
    height: mapHeight

    ApprovedMapTiles { id: approved }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: map.cornerRadius
        color: "#1B1F24"
        clip: true
        layer.enabled: true

        TileMapView {
            objectName: "sosLocationTiles"
            anchors.fill: parent
            latitude: map.latitude
            longitude: map.longitude
            zoom: map.zoom
            urlTemplate: approved.urlTemplate
            nightFilter: true
        }
        SosRadarPulse {
            anchors.centerIn: parent
            size: 120
            color: "#E53935"
            rings: 3
            Rectangle {
                anchors.centerIn: parent
                width: 34; height: 34; radius: 17
                color: "#E53935"
                border.color: "white"
                border.width: 2
                Text {
                    anchors.centerIn: parent
                    text: "SOS"
                    color: "white"
                    font.pixelSize: 10
                    font.bold: true
                }
            }
        }
    }
}
