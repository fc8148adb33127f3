import QtQuick
import QtQuick.Controls
import Zelmor

// A video message in the thread: its poster, a play button, and a badge with the duration and
// the state of the copy on disk, through which the download is started or stopped.
Item {
    id: bubble
    property ChatThreadPort port
    property var messageId: 0
    // The widest the video may be drawn.
    property real boxWidth: 280
    // The bubble's inner corners, which clip the poster.
    property var corners: ({})
    // The message menu's corner button; off while messages are being selected.
    property bool withMenu: true

    property var facts: port ? port.videoOf(messageId) : ({})
    Connections {
        target: bubble.port
        function onChanged() { bubble.facts = bubble.port.videoOf(bubble.messageId) }
    }
    // Looked up again whenever the chosen size changes.
    readonly property VideoStateWatch slot: port && facts.size ? port.videoSlot(messageId, facts.size) : null
    readonly property int here: slot ? slot.here : 0
    readonly property string figures: port ? (slot, here, slot ? slot.arrived : 0, port.badgeFigures(slot, facts.sizeBytes || 0, facts.bytes || 0)) : ""
    readonly property size box: ChatDrawing.pictureBoxFor(facts.width || 0, facts.height || 0, boxWidth)
    readonly property real topCorner: Math.max(corners.topLeft || 0, corners.topRight || 0)

    objectName: "video-bubble-" + messageId
    implicitWidth: box.width
    implicitHeight: box.height
    width: box.width
    height: box.height

    Loader {
        anchors.fill: parent
        sourceComponent: bubble.facts.hasMedia && bubble.facts.hasPoster ? mediaPoster
                       : bubble.facts.posterAddress ? addressPoster : noPoster
    }
    Component {
        id: mediaPoster
        ChatMediaImage {
            port: bubble.port
            messageId: bubble.messageId
            size: "poster"
            fit: ChatMediaPicture.Cover
            corners: bubble.corners
        }
    }
    Component {
        id: addressPoster
        Item {
            CornerShape {
                anchors.fill: parent
                visible: poster.status !== Image.Ready
                color: AppTheme.surfaceContainerHighest
                topLeft: bubble.corners.topLeft || 0; topRight: bubble.corners.topRight || 0
                bottomLeft: bubble.corners.bottomLeft || 0; bottomRight: bubble.corners.bottomRight || 0
            }
            Image {
                id: poster
                anchors.fill: parent
                source: bubble.facts.posterAddress
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Loader { anchors.fill: parent; active: poster.status === Image.Error; sourceComponent: noPoster }
        }
    }
    Component {
        id: noPoster
        CornerShape {
            objectName: "video-no-poster"
            color: AppTheme.surfaceContainerHighest
            topLeft: bubble.corners.topLeft || 0; topRight: bubble.corners.topRight || 0
            bottomLeft: bubble.corners.bottomLeft || 0; bottomRight: bubble.corners.bottomRight || 0
            ChatGlyph { anchors.centerIn: parent; name: "video"; size: 34; color: AppTheme.onSurfaceVariant }
        }
    }

    // Dark at the top, so the badge reads on any poster.
    Rectangle {
        width: parent.width
        height: parent.height / 2
        radius: bubble.topCorner
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.4) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Rectangle {
        objectName: "video-play"
        anchors.centerIn: parent
        width: 54; height: 54; radius: 27
        color: Qt.rgba(0, 0, 0, 0.42)
        border.width: 1.4
        border.color: Qt.rgba(1, 1, 1, 0.7)
        Accessible.role: Accessible.Button
        Accessible.name: "Play"
        VideoPlayMark { anchors.centerIn: parent; width: 34; height: 34 }
        TapHandler { onTapped: bubble.port.openVideo(bubble.messageId) }
    }

    // What is on disk and how much: a tap starts or stops the download.
    Rectangle {
        id: badge
        objectName: "video-badge"
        readonly property bool whole: bubble.here === 2
        x: 7
        y: 7
        radius: 13
        color: Qt.rgba(0, 0, 0, 0.55)
        width: badgeRow.implicitWidth + (whole ? 8 : 5) + 8
        height: badgeRow.implicitHeight + 8
        Row {
            id: badgeRow
            x: badge.whole ? 8 : 5
            y: 4
            spacing: 7
            Item {
                visible: !badge.whole
                width: 24; height: 24
                anchors.verticalCenter: parent.verticalCenter
                VideoRing {
                    objectName: "video-badge-ring"
                    anchors.fill: parent
                    visible: bubble.here === 1
                    value: bubble.slot && bubble.here === 1 ? bubble.slot.howFar : -1
                }
                ChatGlyph {
                    anchors.centerIn: parent
                    name: bubble.here === 1 ? "stop" : "arrow-down"
                    size: bubble.here === 1 ? 11 : 16
                    color: "white"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "video-duration"
                    visible: text !== ""
                    text: bubble.facts.duration || ""
                    color: "white"
                    font.pixelSize: 13
                    font.bold: true
                    lineHeight: 1.25
                }
                Text {
                    objectName: "video-figures"
                    visible: text !== ""
                    text: bubble.figures
                    color: "white"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    lineHeight: 1.25
                }
            }
        }
        TapHandler {
            enabled: !badge.whole
            onTapped: bubble.here === 1 ? bubble.port.stopVideo(bubble.messageId) : bubble.port.fetchVideo(bubble.messageId)
        }
    }

    Rectangle {
        objectName: "video-more"
        visible: bubble.withMenu
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 5
        width: 30; height: 30; radius: 15
        color: Qt.rgba(0, 0, 0, 0.42)
        Accessible.role: Accessible.Button
        Accessible.name: "What can be done with this"
        Text { anchors.centerIn: parent; text: "\u22EE"; color: "white"; font.pixelSize: 18; font.bold: true }
        TapHandler { onTapped: bubble.port.holdMessage(bubble.messageId) }
    }
}
