import QtQuick
import QtQuick.Controls
import Zelmor

// One picture of a message: the picture when it came; while it loads its blurred preview with a
// small spinner (or a spinner alone); otherwise the refusal's icon above its words.
Item {
    id: image
    property ChatThreadPort port
    // The media facts of a message outside a thread (it also gives previewOf).
    property QtObject facts: null
    property var messageId: 0
    property string size: "thumb"
    property int fit: ChatMediaPicture.Cover
    property bool learnShape: false
    // Clips the picture: {topLeft, topRight, bottomLeft, bottomRight}; square when empty.
    property var corners: ({})
    // White faces on the black gallery; the theme's on-surface colour in the thread.
    property color faceColour: AppTheme.onSurface
    readonly property bool showing: picture.showing
    readonly property bool loading: picture.loading
    signal refused(int refusal)
    signal shapeLearned(int width, int height)

    implicitWidth: 180
    implicitHeight: 140

    ChatMediaPicture {
        id: picture
        objectName: "chat-media-picture"
        anchors.fill: parent
        port: image.port
        facts: image.facts
        messageId: image.messageId
        size: image.size
        fit: image.fit
        learnShape: image.learnShape
        corners: image.corners
        onRefused: (refusal) => image.refused(refusal)
        onShapeLearned: (w, h) => image.shapeLearned(w, h)
    }
    BlurredPreview {
        id: preview
        anchors.fill: parent
        visible: picture.loading && worthDrawing
        preview: picture.loading ? (image.facts ? image.facts.previewOf(image.messageId) : image.port ? image.port.previewOf(image.messageId) : "") : ""
        cover: image.fit === ChatMediaPicture.Cover
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: picture.loading
        running: visible
        width: preview.visible ? 22 : 32
        height: width
    }
    Column {
        objectName: "chat-media-refusal"
        visible: !picture.loading && !picture.showing
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 6
        ChatGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: picture.refusalIcon
            size: 26
            color: image.faceColour
        }
        Text {
            width: parent.width
            text: picture.refusalWords
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: image.faceColour
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}
