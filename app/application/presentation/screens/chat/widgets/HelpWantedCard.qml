import QtQuick
import Zelmor

// A call for help in the thread: who asked, where they were, the voice note (or "Recording…"
// while it may still come) and the time line.
Rectangle {
    id: card
    objectName: "help-wanted-card"
    property string sender
    property bool mine: false
    // {askedAt, latitude, longitude, accuracyM, live, positionAt}
    property var call: ({})
    // The viewer may see where a caller is.
    property bool seeSos: false
    property var openPlaceAction: null
    property Component voice: null
    property Component sentAt: null
    readonly property bool placed: call.latitude !== undefined && call.latitude !== null
        && call.longitude !== undefined && call.longitude !== null
    readonly property bool fromBefore: placed && call.live === false
    readonly property color danger: AppTheme.error
    width: Math.min(264, implicitWidth)
    implicitWidth: 264
    height: content.implicitHeight + 20
    radius: 16
    color: Qt.rgba(danger.r, danger.g, danger.b, 0.12)
    border.width: 1.5
    border.color: Qt.rgba(danger.r, danger.g, danger.b, 0.55)

    Column {
        id: content
        x: 10; y: 10
        width: parent.width - 20
        spacing: 8
        Row {
            width: parent.width
            spacing: 6
            ChatGlyph { name: "sos"; size: 20; color: card.danger }
            Text {
                objectName: "help-wanted-title"
                width: parent.width - 26
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.weight: Font.ExtraBold
                color: card.danger
                text: card.sender.trim() === "" ? "Somebody asked for help" : card.sender.trim() + " asked for help"
            }
        }
        PlaceMapCard {
            visible: card.placed
            width: 244
            mapHeight: 136
            latitude: card.placed ? card.call.latitude : 0
            longitude: card.placed ? card.call.longitude : 0
            tapAction: card.openPlaceAction
        }
        Row {
            visible: card.fromBefore
            width: parent.width
            spacing: 4
            Text { text: "\u231B"; color: card.danger; font.pixelSize: 13 }
            Text {
                objectName: "help-wanted-from-before"
                width: parent.width - 20
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: card.danger
                text: PlaceWords.lastHereAt(card.call.positionAt)
            }
        }
        Text {
            objectName: "help-wanted-accuracy"
            visible: card.placed && !card.fromBefore && (card.call.accuracyM || 0) > 0
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
            text: "Within about " + card.call.accuracyM + " m"
        }
        Row {
            visible: !card.placed
            width: parent.width
            spacing: 6
            ChatGlyph { name: card.seeSos ? "location-off" : "lock"; size: 16; color: AppTheme.onSurfaceVariant }
            Text {
                objectName: "help-wanted-no-place"
                width: parent.width - 22
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppTheme.onSurfaceVariant
                text: card.seeSos ? "They could not give a position." : "Where they are is shown to whoever runs this conversation."
            }
        }
        Loader {
            width: parent.width
            active: card.voice !== null
            visible: active
            sourceComponent: card.voice
        }
        Text {
            objectName: "help-wanted-recording"
            visible: card.voice === null && card.seeSos && PlaceWords.noteMayCome(card.call.askedAt)
            font.pixelSize: 13
            font.italic: true
            color: card.danger
            text: "Recording\u2026"
        }
        Loader {
            anchors.right: parent.right
            active: card.sentAt !== null
            sourceComponent: card.sentAt
        }
    }
}
