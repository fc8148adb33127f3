import QtQuick
import QtQuick.Controls
import Zelmor

// A single message picture inside its bubble: a box from the message's size (or the size the
// picture turns out to have), at most `maxHeight` high.
Item {
    id: bubble
    property ChatThreadPort port
    property var messageId: 0
    // The message's picture size; below 1 when not given.
    property int pictureWidth: 0
    property int pictureHeight: 0
    property real boxWidth: 280
    property real maxHeight: 320
    property bool hasMedia: true
    // The plain address of a picture without media facts.
    property string address: ""
    // The bubble's inner corners, which clip the picture.
    property var corners: ({})
    signal refused(int refusal)

    property size learned: Qt.size(0, 0)
    readonly property bool sizeGiven: pictureWidth >= 1 && pictureHeight >= 1
    readonly property size box: ChatDrawing.pictureBoxFor(sizeGiven ? pictureWidth : learned.width,
                                                          sizeGiven ? pictureHeight : learned.height, boxWidth)
    implicitWidth: box.width
    implicitHeight: box.height
    width: box.width
    height: box.height

    Loader {
        anchors.fill: parent
        sourceComponent: bubble.hasMedia ? mediaPicture : bubble.address !== "" ? plainPicture : noPicture
    }
    Component {
        id: mediaPicture
        ChatMediaImage {
            port: bubble.port
            messageId: bubble.messageId
            size: "thumb"
            fit: ChatMediaPicture.Cover
            learnShape: !bubble.sizeGiven
            corners: bubble.corners
            onRefused: (refusal) => bubble.refused(refusal)
            onShapeLearned: (w, h) => {
                if (w > 0 && h > 0 && (w !== bubble.learned.width || h !== bubble.learned.height))
                    bubble.learned = Qt.size(w, h)
            }
        }
    }
    Component {
        id: plainPicture
        Item {
            Image {
                id: plain
                anchors.fill: parent
                source: bubble.address
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
            }
            BusyIndicator { anchors.centerIn: parent; running: plain.status === Image.Loading; visible: running }
            ChatGlyph { anchors.centerIn: parent; visible: plain.status === Image.Error; name: "broken"; color: AppTheme.onSurface }
        }
    }
    Component {
        id: noPicture
        Item { ChatGlyph { anchors.centerIn: parent; name: "picture"; color: AppTheme.onSurface } }
    }
}
