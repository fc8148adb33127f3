import QtQuick
import QtQuick.Controls
import Zelmor

// One protected or timed chat picture, full screen on black: a top bar with the close and save
// buttons, the picture in a pan-and-zoom area (or the recording note in its place), and the
// countdown ring of a timed picture. The viewer keeps the promises; this page lays it out.
Item {
    id: screen
    objectName: "protectedPicturePage"
    property RoutePage page
    property ProtectedPictureViewer controller: ProtectedPictureViewer { objectName: "protectedPictureViewer" }
    // The first frame has been drawn.
    property bool drawn: false

    Material.theme: Material.Dark
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    // Opened by the router, the page carries the viewer's inputs.
    Component.onCompleted: {
        if (page) {
            controller.inputs = page.extra
            controller.start()
        }
    }
    Connections {
        target: screen.Window.window
        enabled: !screen.drawn
        function onFrameSwapped() { screen.drawn = true; screen.controller.firstFrame() }
    }
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; controller.close() }
    Keys.onBackPressed: (event) => { event.accepted = true; controller.close() }

    Rectangle { anchors.fill: parent; color: "black" }

    Flickable {
        id: area
        objectName: "picture-area"
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: !screen.controller.hidden
        contentWidth: width * zoom.scale
        contentHeight: height * zoom.scale
        interactive: zoom.scale > 1
        clip: true
        PinchArea {
            id: zoom
            property real scale: 1
            width: area.width * scale
            height: area.height * scale
            pinch.minimumScale: 0.8
            pinch.maximumScale: 4
            onPinchUpdated: (pinch) => zoom.scale = Math.max(0.8, Math.min(4, pinch.scale))
            Loader {
                anchors.fill: parent
                sourceComponent: screen.controller.hasMedia ? mediaPicture : plainPicture
            }
            WheelHandler {
                onWheel: (event) => zoom.scale = Math.max(0.8, Math.min(4, zoom.scale * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
            }
        }
    }
    Component {
        id: mediaPicture
        ChatMediaImage {
            objectName: "viewer-picture"
            port: screen.controller.port
            messageId: screen.controller.messageId
            size: "original"
            fit: ChatMediaPicture.Contain
            faceColour: Qt.rgba(1, 1, 1, 0.54)
            onRefused: screen.controller.pictureRefused()
        }
    }
    Component {
        id: plainPicture
        Item {
            Image {
                id: plain
                objectName: "viewer-plain-picture"
                anchors.fill: parent
                source: screen.controller.url
                fillMode: Image.PreserveAspectFit
                // Decoded at twice the page's size (a camera's 12 megapixels in full took about
                // three times the 300 ms goal); enough for the zoom's first steps.
                sourceSize: Qt.size(Math.ceil(area.width * 2 * Screen.devicePixelRatio), Math.ceil(area.height * 2 * Screen.devicePixelRatio))
                asynchronous: true
                cache: true
            }
            BusyIndicator { anchors.centerIn: parent; running: plain.status === Image.Loading; visible: running }
            ChatGlyph { anchors.centerIn: parent; visible: plain.status === Image.Error; name: "broken"; size: 48; color: "white" }
        }
    }
    NotWhileRecording {
        anchors.centerIn: area
        visible: screen.controller.hidden
    }

    Rectangle {
        id: bar
        width: parent.width
        height: 52
        color: "black"
        ToolButton {
            objectName: "viewer-close"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            palette.buttonText: "white"
            onClicked: screen.controller.close()
        }
        Text {
            objectName: "viewer-title"
            anchors.centerIn: parent
            text: screen.controller.title
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        ToolButton {
            objectName: "viewer-save"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.controller.offersSave
            text: "\u2B07"
            palette.buttonText: "white"
            ToolTip.visible: hovered
            ToolTip.text: "Save to gallery"
            onClicked: screen.controller.save()
        }
    }

    Rectangle {
        objectName: "viewer-ring"
        visible: screen.controller.timed
        x: 14
        y: bar.height + 14
        width: ring.size + 8
        height: width
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.5)
        TimedRing {
            id: ring
            anchors.centerIn: parent
            size: 58
            strokeWidth: 4
            secondsLeft: screen.controller.secondsLeft
            totalSeconds: screen.controller.totalSeconds
        }
    }
}
