import QtQuick
import QtQuick.Controls
import Zelmor

// People's pictures full-screen over the screen beneath: swipe between them, zoom 1× to 5× and
// move a zoomed picture; the counter and the dots show where one is. open(pictures, title,
// subtitle, startAt) shows it unless no address is left; `finished` follows its close.
Popup {
    id: viewer
    objectName: "picture-viewer"
    property string title: ""
    property string subtitle: ""
    signal finished()

    readonly property PictureViewerPages pages: PictureViewerPages { id: pages }

    function open(pictures, title, subtitle, startAt) {
        pages.given = pictures || []
        pages.startAt = startAt || 0
        if (pages.pictures.length === 0)
            return false
        viewer.title = title || ""
        viewer.subtitle = subtitle || ""
        pager.currentIndex = pages.startIndex
        visible = true
        return true
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onClosed: finished()
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 } }
    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.87) }
    Overlay.modal: Item {}

    contentItem: Item {
        // A tap that reaches the backdrop closes the viewer.
        TapHandler { objectName: "picture-viewer-backdrop"; onTapped: viewer.close() }

        SwipeView {
            id: pager
            objectName: "picture-viewer-pager"
            anchors.fill: parent
            clip: true
            onCurrentIndexChanged: pages.at = currentIndex
            Repeater {
                model: pages.pictures
                delegate: Item {
                    id: page
                    required property string modelData
                    required property int index
                    readonly property real side: Math.min(viewer.width, viewer.height)
                    objectName: "picture-viewer-page-" + index
                    // The page around the picture is backdrop too.
                    TapHandler { onTapped: viewer.close() }

                    Item {
                        id: zoomed
                        objectName: "picture-viewer-zoom"
                        width: page.side
                        height: page.side
                        x: (page.width - width) / 2
                        y: (page.height - height) / 2
                        // Taps on the picture itself do not close the viewer.
                        TapHandler { gesturePolicy: TapHandler.WithinBounds }
                        PersonPicture {
                            anchors.fill: parent
                            size: page.side
                            address: page.modelData
                            round: false
                            fit: PersonPictureItem.Contain
                            whileLoading: Component {
                                BusyIndicator { running: true; Material.accent: "white"; width: 48; height: 48 }
                            }
                            fallback: Component {
                                Column {
                                    objectName: "no-picture-after-all"
                                    spacing: 8
                                    opacity: 0.6
                                    Item { width: 1; height: (page.side - 110) / 2 }
                                    Label { anchors.horizontalCenter: parent.horizontalCenter; text: "\uD83D\uDC64"; font.pixelSize: 64; color: "white" }
                                    Label { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("No picture"); color: "white" }
                                }
                            }
                        }
                        PinchHandler {
                            target: zoomed
                            minimumScale: 1
                            maximumScale: 5
                        }
                        WheelHandler {
                            onWheel: (event) => {
                                zoomed.scale = Math.max(1, Math.min(5, zoomed.scale * (event.angleDelta.y > 0 ? 1.2 : 1 / 1.2)))
                                if (zoomed.scale === 1) {
                                    zoomed.x = (page.width - zoomed.width) / 2
                                    zoomed.y = (page.height - zoomed.height) / 2
                                }
                            }
                        }
                        // Moved only while zoomed; otherwise the drag swipes the pager.
                        DragHandler { enabled: zoomed.scale > 1 }
                    }
                }
            }
        }

        // The top bar: close at the start, the counter at the end; right to left in Persian,
        // as the viewer lives in the window's overlay, outside the page's direction.
        Row {
            objectName: "picture-viewer-top"
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 8
            ToolButton {
                id: closeButton
                objectName: "picture-viewer-close"
                text: "\u2715"
                palette.buttonText: "white"
                // The backdrop is dark in both themes; the style draws its text in the foreground.
                Material.foreground: "white"
                ToolTip.text: qsTr("Close")
                ToolTip.visible: hovered
                onClicked: viewer.close()
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                // What the close button, the counter and the two gaps leave, so the counter keeps
                // the bar's margin.
                width: parent.width - closeButton.width - counter.width - 2 * parent.spacing
                Label {
                    objectName: "picture-viewer-title"
                    visible: viewer.title.trim().length > 0
                    width: parent.width
                    text: viewer.title
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.bold: true
                    color: "white"
                }
                Label {
                    objectName: "picture-viewer-subtitle"
                    visible: viewer.subtitle.trim().length > 0
                    width: parent.width
                    text: viewer.subtitle
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
            }
            Label {
                id: counter
                objectName: "picture-viewer-counter"
                anchors.verticalCenter: parent.verticalCenter
                visible: pages.counter.length > 0
                text: pages.counter
                font.bold: true
                color: Qt.rgba(1, 1, 1, 0.75)
            }
        }

        // The dots.
        Row {
            objectName: "picture-viewer-dots"
            visible: pages.pictures.length > 1
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            spacing: 8
            Repeater {
                model: pages.pictures.length
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === pages.at
                    anchors.verticalCenter: parent.verticalCenter
                    width: current ? 9 : 7
                    height: width
                    radius: width / 2
                    color: current ? "white" : Qt.rgba(1, 1, 1, 0.45)
                }
            }
        }
    }
}
