import QtQuick
import Zelmor

// Pictures sent together, drawn as one album inside one bubble: rows of tiles 2 apart, clipped
// to the bubble's corners.
Item {
    id: album
    property ChatThreadPort port
    // The messages' ids, in album order.
    property var messageIds: []
    property real albumWidth: 280
    // Choosing mode and the chosen message ids.
    property bool choosing: false
    property var chosen: []
    // The corner radii of the bubble: {topLeft, topRight, bottomLeft, bottomRight}.
    property var corners: ChatDrawing.innerCorners(false)
    signal open(var messageId)
    signal hold(var messageId)

    readonly property var rows: ChatDrawing.albumRows(messageIds.length)
    function tileHeight(n) { return n > 1 ? (albumWidth - 2 * (n - 1)) / n : 0.56 * albumWidth }

    implicitWidth: albumWidth
    implicitHeight: column.height
    width: albumWidth
    height: column.height

    // The corners of the tile at row r, place c of n: the album's own corners at its four ends.
    function tileCorners(r, c, n) {
        const lastRow = r === rows.length - 1
        return { "topLeft": r === 0 && c === 0 ? corners.topLeft : 0, "topRight": r === 0 && c === n - 1 ? corners.topRight : 0,
                 "bottomLeft": lastRow && c === 0 ? corners.bottomLeft : 0, "bottomRight": lastRow && c === n - 1 ? corners.bottomRight : 0 }
    }

    Column {
        id: column
        width: album.albumWidth
        spacing: 2
        Repeater {
            model: album.rows
            Row {
                id: row
                required property var modelData
                required property int index
                spacing: 2
                readonly property real tileWidth: (album.albumWidth - 2 * (modelData.length - 1)) / modelData.length
                Repeater {
                    model: row.modelData
                    Item {
                        id: tile
                        required property int modelData
                        readonly property var messageId: album.messageIds[modelData]
                        readonly property bool video: album.port ? album.port.isVideo(messageId) : false
                        readonly property bool isChosen: album.chosen.indexOf(messageId) >= 0
                        readonly property var clip: album.tileCorners(row.index, row.modelData.indexOf(modelData), row.modelData.length)
                        objectName: "album-tile-" + modelData
                        width: row.tileWidth
                        height: album.tileHeight(row.modelData.length)

                        CornerShape {
                            anchors.fill: parent
                            color: AppTheme.surfaceContainerHighest
                            topLeft: tile.clip.topLeft; topRight: tile.clip.topRight
                            bottomLeft: tile.clip.bottomLeft; bottomRight: tile.clip.bottomRight
                        }
                        Loader {
                            anchors.fill: parent
                            sourceComponent: album.port && album.port.hasMedia(tile.messageId) ? media : plain
                        }
                        Component {
                            id: media
                            ChatMediaImage {
                                port: album.port
                                messageId: tile.messageId
                                size: "thumb"
                                fit: ChatMediaPicture.Cover
                                corners: tile.clip
                            }
                        }
                        Component {
                            id: plain
                            Item {
                                readonly property string address: album.port ? (tile.video ? album.port.posterAddress(tile.messageId) : album.port.pictureAddress(tile.messageId)) : ""
                                Image {
                                    id: plainImage
                                    anchors.fill: parent
                                    source: parent.address
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                }
                                ChatGlyph {
                                    anchors.centerIn: parent
                                    visible: parent.address === "" || plainImage.status === Image.Error
                                    name: parent.address === "" ? (tile.video ? "camera" : "picture") : "broken"
                                    color: AppTheme.onSurface
                                }
                            }
                        }
                        Rectangle {
                            visible: tile.video
                            anchors.centerIn: parent
                            width: 34; height: 34; radius: 17
                            color: Qt.rgba(0, 0, 0, 0.45)
                            border.width: 1.2
                            border.color: Qt.rgba(1, 1, 1, 0.7)
                            ChatGlyph { anchors.centerIn: parent; name: "play"; size: 22; color: "white" }
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: album.choosing && tile.isChosen
                            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.22)
                        }
                        Rectangle {
                            visible: album.choosing
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 5
                            width: 20; height: 20; radius: 10
                            color: tile.isChosen ? AppTheme.primary : Qt.rgba(0, 0, 0, 0.42)
                            border.width: 1.2
                            border.color: Qt.rgba(1, 1, 1, 0.85)
                            ChatGlyph { anchors.centerIn: parent; visible: tile.isChosen; name: "check"; size: 13; color: "white" }
                        }
                        TapHandler {
                            onTapped: album.open(tile.messageId)
                            onLongPressed: album.hold(tile.messageId)
                        }
                    }
                }
            }
        }
    }
}
