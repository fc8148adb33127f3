import QtQuick
import Zelmor

// A small still map of a place with its pin; the whole map is the tap target. Live places draw
// the live pin and the "Live" badge; a footer stands under the map.
Item {
    id: card
    property real latitude
    property real longitude
    property bool live: false
    property var tapAction: null
    property Component footer: null
    property real mapHeight: 148
    implicitWidth: 232
    implicitHeight: mapHeight + (footer ? 5 + footerHolder.height : 0)

    ChatMapTiles { id: tiles }

    Rectangle {
        id: frame
        width: parent.width
        height: card.mapHeight
        radius: 12
        color: "#E0E0E0"
        clip: true
        layer.enabled: true
        TileMapView {
            id: map
            objectName: "place-map"
            anchors.fill: parent
            latitude: card.latitude
            longitude: card.longitude
            zoom: 15.5
            background: "#E0E0E0"
            urlTemplate: tiles.urlTemplate
            nightLook: AppTheme.dark ? "map" : ""
        }
        PlacePin {
            live: card.live
            x: map.width / 2 - width / 2
            y: map.height / 2 - height / 2
        }
        MouseArea {
            objectName: "place-card-tap"
            anchors.fill: parent
            enabled: card.tapAction !== null
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: card.tapAction()
        }
        Rectangle {
            visible: card.live
            objectName: "live-badge"
            x: 8; y: 8
            width: liveWord.implicitWidth + 16
            height: liveWord.implicitHeight + 6
            radius: height / 2
            color: AppTheme.primary
            Text {
                id: liveWord
                anchors.centerIn: parent
                text: "Live"
                color: AppTheme.onPrimary
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                font.letterSpacing: 0.2
            }
        }
    }
    Loader {
        id: footerHolder
        y: card.mapHeight + 5
        width: card.width
        sourceComponent: card.footer
    }
}
