import QtQuick
import QtQuick.Controls
import Zelmor

// The full-screen gallery of a conversation's pictures: one picture per page, a counter, a strip
// of small pictures to jump between them, pinch-zoom up to 4 times on the picture in view, and a
// save action where the conversation allows it.
Popup {
    id: gallery
    property ChatThreadPort port
    // The pictures' message ids, in conversation order, and where to open.
    property var ids: []
    property int startAt: 0
    property int at: 0
    readonly property var current: ids.length > 0 ? ids[at] : 0

    objectName: "pictures-in-this-chat"
    parent: Overlay.overlay
    x: 0; y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "black" }

    function show(messageIds, start) {
        ids = messageIds
        at = Math.max(0, Math.min(start, messageIds.length - 1))
        open()
        pages.positionViewAtIndex(at, ListView.Beginning)
        pages.currentIndex = at
        Qt.callLater(bringTheStrip)
    }
    function bringTheStrip() {
        if (strip.width <= 0)
            return
        const most = Math.max(0, strip.contentWidth - strip.width + strip.leftMargin + strip.rightMargin)
        stripMove.to = Math.max(-strip.leftMargin, Math.min(at * 60 - (strip.width - 54) / 2, most - strip.leftMargin))
        stripMove.restart()
    }
    function goTo(i) {
        if (i === at)
            return
        pageMove.from = pages.contentX
        pageMove.to = i * pages.width
        pageMove.restart()
    }

    NumberAnimation { id: stripMove; target: strip; property: "contentX"; duration: 220; easing.type: Easing.OutCubic }
    NumberAnimation {
        id: pageMove; target: pages; property: "contentX"; duration: 260; easing.type: Easing.OutCubic
        onFinished: pages.currentIndex = Math.round(pages.contentX / Math.max(1, pages.width))
    }

    contentItem: Item {
        Rectangle {
            id: bar
            width: parent.width
            height: 52
            color: "black"
            ToolButton {
                objectName: "gallery-close"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                palette.buttonText: "white"
                onClicked: gallery.close()
            }
            Text {
                objectName: "gallery-title"
                anchors.centerIn: parent
                text: (gallery.at + 1) + " of " + gallery.ids.length
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            ToolButton {
                objectName: "gallery-save"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: gallery.port ? gallery.port.maySave(gallery.current) : false
                text: "\u2B07"
                palette.buttonText: "white"
                ToolTip.visible: hovered
                ToolTip.text: "Save to gallery"
                onClicked: gallery.port.savePicture(gallery.current)
            }
        }
        ListView {
            id: pages
            objectName: "gallery-pages"
            anchors.top: bar.bottom
            anchors.bottom: strip.visible ? strip.top : parent.bottom
            width: parent.width
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: gallery.ids
            onCurrentIndexChanged: {
                if (currentIndex >= 0 && currentIndex !== gallery.at) {
                    gallery.at = currentIndex
                    gallery.bringTheStrip()
                }
            }
            delegate: Flickable {
                id: page
                required property var modelData
                required property int index
                readonly property bool large: Math.abs(index - gallery.at) <= 1
                objectName: "gallery-page-" + index
                width: pages.width
                height: pages.height
                contentWidth: width * zoom.scale
                contentHeight: height * zoom.scale
                interactive: zoom.scale > 1
                clip: true
                PinchArea {
                    id: zoom
                    property real scale: 1
                    width: page.width * scale
                    height: page.height * scale
                    enabled: page.large
                    pinch.minimumScale: 0.8
                    pinch.maximumScale: 4
                    onPinchUpdated: (pinch) => zoom.scale = Math.max(0.8, Math.min(4, pinch.scale))
                    ChatMediaImage {
                        objectName: "gallery-picture"
                        anchors.fill: parent
                        port: gallery.port
                        messageId: page.modelData
                        size: page.large ? "original" : "thumb"
                        fit: ChatMediaPicture.Contain
                        faceColour: Qt.rgba(1, 1, 1, 0.54)
                    }
                    WheelHandler {
                        enabled: page.large
                        onWheel: (event) => zoom.scale = Math.max(0.8, Math.min(4, zoom.scale * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
                    }
                }
            }
        }
        ListView {
            id: strip
            objectName: "gallery-strip"
            visible: gallery.ids.length > 1
            anchors.bottom: parent.bottom
            width: parent.width
            height: 72
            orientation: ListView.Horizontal
            leftMargin: 12; rightMargin: 12
            topMargin: 8; bottomMargin: 8
            spacing: 6
            clip: true
            model: gallery.ids
            delegate: Item {
                id: thumb
                required property var modelData
                required property int index
                readonly property bool current: index === gallery.at
                objectName: "strip-tile-" + index
                width: 54; height: 54
                ChatMediaImage {
                    anchors.fill: parent
                    port: gallery.port
                    messageId: thumb.modelData
                    size: "thumb"
                    fit: ChatMediaPicture.Cover
                    faceColour: Qt.rgba(1, 1, 1, 0.54)
                    layer.enabled: true
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: Qt.rgba(0, 0, 0, thumb.current ? 0 : 0.35)
                    border.width: thumb.current ? 2 : 1
                    border.color: thumb.current ? "white" : Qt.rgba(1, 1, 1, 0.24)
                    Behavior on color { ColorAnimation { duration: 160 } }
                    Behavior on border.width { NumberAnimation { duration: 160 } }
                }
                TapHandler { onTapped: gallery.goTo(thumb.index) }
            }
        }
    }
}
