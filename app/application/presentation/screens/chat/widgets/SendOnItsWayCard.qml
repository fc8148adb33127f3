import QtQuick
import QtQuick.Controls
import Zelmor

// The bubble-shaped card at the foot of the thread while the user's pictures sent together are on
// their way: a tile per picture with its progress badge, a stamp of how many arrived, the caption,
// and, once the send ended with refused pictures, "Discard" and "Try again".
Item {
    id: card
    property ChatThreadPort port
    // The width of a picture in a bubble.
    property real pictureWidth: 280

    readonly property var pictures: port ? port.sendingPictures : []
    readonly property int count: pictures.length
    readonly property string caption: port ? port.sendingCaption : ""
    readonly property int arrivedCount: {
        let n = 0
        for (let i = 0; i < pictures.length; ++i) n += pictures[i].progress === "arrived" ? 1 : 0
        return n
    }
    readonly property int refusedCount: {
        let n = 0
        for (let i = 0; i < pictures.length; ++i) n += pictures[i].progress === "refused" ? 1 : 0
        return n
    }
    readonly property bool offerActions: port ? port.sendEndedWithRefusals : false
    readonly property var rows: ChatDrawing.albumRows(count)
    readonly property size singleBox: count === 1 ? ChatDrawing.pictureBoxFor(pictures[0].shape * 1000, 1000, pictureWidth) : Qt.size(pictureWidth, 0)
    readonly property real blockWidth: count === 1 ? singleBox.width : pictureWidth
    readonly property var inner: ChatDrawing.innerCorners(true)
    readonly property var tileRows: count === 1 ? [[0]] : rows
    // The corners of the tile at row r, place c of n: the block's own corners at its four ends,
    // square at the bottom above a caption.
    function tileCorners(r, c, n) {
        const lastRow = r === tileRows.length - 1 && caption === ""
        return { "topLeft": r === 0 && c === 0 ? inner.topLeft : 0, "topRight": r === 0 && c === n - 1 ? inner.topRight : 0,
                 "bottomLeft": lastRow && c === 0 ? inner.bottomLeft : 0, "bottomRight": lastRow && c === n - 1 ? inner.bottomRight : 0 }
    }
    function rowHeight(k) { return k >= 2 ? (pictureWidth - (k - 1) * 2) / k : 0.56 * pictureWidth }

    objectName: "chat-send-on-its-way"
    visible: count > 0
    width: count > 0 ? blockWidth + 3 : 0
    height: count > 0 ? content.height + 3 + 10 : 0

    BubbleSkin {
        id: skin
        x: -margin
        y: 5 - margin
        width: card.width + 2 * margin
        height: content.height + 3 + 2 * margin
        mine: true
        tail: true
        primary: AppTheme.primary
        surface: AppTheme.surfaceContainerHighest
        dark: AppTheme.dark
    }

    Column {
        id: content
        x: 1.5
        y: 5 + 1.5
        width: card.blockWidth
        Item {
            id: block
            width: card.blockWidth
            height: card.count === 1 ? card.singleBox.height : tiles.height

            Column {
                id: tiles
                spacing: 2
                Repeater {
                    model: card.tileRows
                    Row {
                        id: tileRow
                        required property var modelData
                        required property int index
                        spacing: 2
                        Repeater {
                            model: tileRow.modelData
                            Item {
                                id: tile
                                required property int modelData
                                readonly property var clip: card.tileCorners(tileRow.index, tileRow.modelData.indexOf(modelData), tileRow.modelData.length)
                                readonly property string progress: card.pictures[modelData] ? card.pictures[modelData].progress : "waiting"
                                objectName: "sending-tile-" + modelData
                                width: card.count === 1 ? card.singleBox.width : (card.pictureWidth - 2 * (tileRow.modelData.length - 1)) / tileRow.modelData.length
                                height: card.count === 1 ? card.singleBox.height : card.rowHeight(tileRow.modelData.length)
                                CornerShape {
                                    anchors.fill: parent
                                    visible: !picture.showing
                                    color: AppTheme.surface
                                    topLeft: tile.clip.topLeft; topRight: tile.clip.topRight
                                    bottomLeft: tile.clip.bottomLeft; bottomRight: tile.clip.bottomRight
                                    ChatGlyph { anchors.centerIn: parent; name: "picture"; size: 22; color: AppTheme.onSurface }
                                }
                                SendingPictureTile {
                                    id: picture
                                    anchors.fill: parent
                                    port: card.port
                                    index: tile.modelData
                                    decodeWidth: card.pictureWidth
                                    corners: tile.clip
                                }
                                CornerShape {
                                    anchors.fill: parent
                                    visible: tile.progress !== "arrived"
                                    color: Qt.rgba(0, 0, 0, 0.22)
                                    topLeft: tile.clip.topLeft; topRight: tile.clip.topRight
                                    bottomLeft: tile.clip.bottomLeft; bottomRight: tile.clip.bottomRight
                                }
                                Rectangle {
                                    objectName: "badge-" + tile.progress
                                    anchors.top: parent.top
                                    anchors.right: parent.right
                                    anchors.margins: 5
                                    width: 21; height: 21; radius: 10.5
                                    border.width: 1.2
                                    border.color: Qt.rgba(1, 1, 1, 0.7)
                                    color: tile.progress === "arrived" ? AppTheme.primary
                                         : tile.progress === "refused" ? AppTheme.error : Qt.rgba(0, 0, 0, 0.5)
                                    ChatGlyph {
                                        anchors.centerIn: parent
                                        visible: tile.progress !== "going"
                                        name: tile.progress === "arrived" ? "check" : tile.progress === "refused" ? "error" : "clock"
                                        size: 13
                                        color: "white"
                                    }
                                    BusyIndicator {
                                        anchors.centerIn: parent
                                        visible: tile.progress === "going"
                                        running: visible
                                        width: 17; height: 17
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Rectangle {
                objectName: "send-stamp"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                height: 20
                radius: 10
                width: stamp.implicitWidth + 14
                color: Qt.rgba(0, 0, 0, 0.38)
                Row {
                    id: stamp
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        objectName: "send-count"
                        visible: card.count >= 2
                        text: card.arrivedCount + " of " + card.count
                        color: "white"
                        font.pixelSize: 11
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ChatGlyph { name: card.arrivedCount === card.count ? "check" : "clock"; size: 12; color: "white" }
                }
            }
        }
        Text {
            visible: card.caption !== ""
            width: card.blockWidth
            leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 8
            text: card.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.onPrimary
            font.pixelSize: 15
            lineHeight: 1.3
        }
        Flow {
            objectName: "send-did-not-go"
            visible: card.refusedCount > 0 && card.offerActions
            width: card.blockWidth
            padding: 6
            spacing: 4
            layoutDirection: Qt.RightToLeft
            Button {
                objectName: "send-try-again"
                flat: true
                height: 32
                text: "\u21BB Try again"
                onClicked: card.port.sendTheRestAgain()
            }
            Button {
                objectName: "send-forget"
                flat: true
                height: 32
                text: "Discard"
                onClicked: card.port.forgetWhatDidNotGo()
            }
            Row {
                height: 32
                spacing: 4
                ChatGlyph { anchors.verticalCenter: parent.verticalCenter; name: "error"; size: 14; color: AppTheme.error }
                Text {
                    objectName: "send-not-sent"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.count === 1 ? "Not sent" : card.count + " not sent"
                    color: AppTheme.onPrimary
                    font.pixelSize: 13
                }
            }
        }
    }
}
