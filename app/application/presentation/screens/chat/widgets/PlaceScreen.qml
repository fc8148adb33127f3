import QtQuick
import QtQuick.Controls
import Zelmor

// A place full-screen: a movable map with the place's pin, who sent it, "Directions" (the user's
// position, a line, the distance and the direction, followed every 4 s) and "Open in maps".
Page {
    id: page
    property string name
    property string senderHandle
    property string senderAvatarUrl
    property real latitude
    property real longitude
    // The live place when opened from a live card.
    property var live: null
    signal closeRequested()

    // Its own direction: the thread's hosts and the router's page may not pass theirs on.
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    PlaceScreenController {
        id: way
        latitude: page.latitude
        longitude: page.longitude
        onFitWanted: map.fit(meLatitude, meLongitude, page.latitude, page.longitude, 60, 90, 60, 220)
    }
    ChatMapTiles { id: tiles }

    header: ToolBar {
        Row {
            anchors.fill: parent
            ToolButton { objectName: "place-back"; text: L10n.rightToLeft ? "\u2192" : "\u2190"; Material.foreground: AppTheme.onSurface; onClicked: page.closeRequested() }
            Label {
                objectName: "place-title"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 96
                // Set, so that right to left mirrors it to the reading side.
                horizontalAlignment: Text.AlignLeft
                text: page.live ? "Live location" : "Location"
                color: AppTheme.onSurface
                font.pixelSize: 18
                font.bold: true
            }
            ToolButton {
                objectName: "open-in-maps-top"
                text: "\u2197"
                ToolTip.text: "Open in maps"
                onClicked: way.openInMaps()
            }
        }
    }

    TileMapView {
        id: map
        objectName: "place-page-map"
        anchors.fill: parent
        interactive: true
        Component.onCompleted: moveTo(page.latitude, page.longitude, 16)
        background: "#E0E0E0"
        urlTemplate: tiles.urlTemplate
        nightLook: AppTheme.dark ? "map" : ""
        line: way.meKnown ? [{ latitude: way.meLatitude, longitude: way.meLongitude }, { latitude: page.latitude, longitude: page.longitude }] : []
        lineColor: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.85)
        lineWidth: 4
        lineBorderColor: Qt.rgba(1, 1, 1, 0.7)
        lineBorderWidth: 1.5
    }
    PlacePin {
        readonly property point at: { map.revision; return map.pointOf(page.latitude, page.longitude) }
        live: page.live !== null
        x: at.x - width / 2; y: at.y - height / 2
    }
    Rectangle {
        objectName: "place-me"
        visible: way.meKnown
        readonly property point at: { map.revision; return map.pointOf(way.meLatitude, way.meLongitude) }
        x: at.x - 15; y: at.y - 15
        width: 30; height: 30; radius: 15
        color: AppTheme.secondary
        border.color: "white"
        border.width: 2.5
    }

    Rectangle {
        id: panel
        objectName: "who-and-where"
        anchors.bottom: parent.bottom
        width: parent.width
        height: panelColumn.implicitHeight + 26
        color: AppTheme.dialogSurface
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
        Column {
            id: panelColumn
            x: 16; y: 14
            width: parent.width - 32
            spacing: 0
            Row {
                width: parent.width
                spacing: 10
                PersonPicture {
                    objectName: "place-face"
                    size: 42
                    address: page.senderAvatarUrl
                    fallback: Component {
                        Rectangle {
                            radius: 21
                            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.3)
                            Text {
                                objectName: "place-face-letter"
                                anchors.centerIn: parent
                                text: page.name.trim() === "" ? "?" : page.name.trim().charAt(0).toUpperCase()
                                font.pixelSize: 17
                                font.weight: Font.ExtraBold
                                color: AppTheme.onSurface
                            }
                        }
                    }
                }
                Column {
                    width: parent.width - 52 - (howFar.visible ? howFar.width + 10 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        objectName: "place-sender"
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: page.name
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                    }
                    Label {
                        visible: page.senderHandle.trim() !== ""
                        width: parent.width
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: "@" + page.senderHandle.trim()
                        font.pixelSize: 13
                    }
                }
                Row {
                    id: howFar
                    objectName: "how-far"
                    visible: way.meKnown
                    spacing: 6
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "how-far-arrow"
                        text: "\u2B06"
                        font.pixelSize: 22
                        color: AppTheme.primary
                        rotation: way.bearing
                    }
                    Label {
                        objectName: "how-far-distance"
                        text: way.distance
                        font.pixelSize: 15
                        font.weight: Font.ExtraBold
                    }
                }
            }
            Label {
                objectName: "place-problem"
                visible: way.problem !== ""
                topPadding: 10
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: AppTheme.error
                font.pixelSize: 13
                text: way.problem
            }
            Item { width: 1; height: 12 }
            Row {
                width: parent.width
                spacing: 10
                Button {
                    objectName: "place-directions"
                    width: (parent.width - 10) / 2
                    highlighted: true
                    text: way.showingTheWay ? "\u2715  Stop" : "\u27A4  Directions"
                    onClicked: way.showTheWay()
                }
                Button {
                    objectName: "open-in-maps"
                    width: (parent.width - 10) / 2
                    text: "\u2197  Open in maps"
                    onClicked: way.openInMaps()
                }
            }
        }
    }
}
