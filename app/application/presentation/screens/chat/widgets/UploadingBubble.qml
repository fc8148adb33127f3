import QtQuick
import QtQuick.Controls
import Zelmor

// One attachment the user is sending in the background, at the foot of the thread: a video as
// the video on its way, anything else as a small own bubble with a progress disc, its name, how
// far it is or what went wrong, and "Try again" and "Remove" once it failed.
Item {
    id: bubble
    property ChatThreadPort port
    // One of the port's uploads.
    property var upload: ({})
    // The width of a video (a picture's width in a bubble).
    property real boxWidth: 280

    readonly property bool isVideo: upload.kind === "video"
    readonly property bool failed: upload.failed === true
    readonly property real progress: upload.progress === undefined ? -1 : upload.progress
    readonly property color tone: failed ? AppTheme.error : AppTheme.primary
    readonly property real room: width - 48 - 14

    objectName: "chat-uploading-bubble"
    height: (isVideo ? video.height : card.height) + 4
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Item {
        id: video
        visible: bubble.isVideo
        x: bubble.width - width - 14
        y: 2
        width: onItsWay.width
        height: bubble.isVideo ? onItsWay.height : 0
        VideoOnItsWay {
            id: onItsWay
            port: bubble.port
            upload: bubble.upload
            boxWidth: Math.min(bubble.boxWidth, bubble.room)
        }
    }

    Item {
        id: card
        objectName: "chat-upload-card"
        visible: !bubble.isVideo
        x: bubble.width - width - 14
        y: 2
        width: Math.min(320, bubble.room, Math.max(cardRow.implicitWidth, 160) + 20)
        height: bubble.isVideo ? 0 : cardColumn.implicitHeight + 9 + 7
        BubbleSkin {
            anchors.fill: parent
            anchors.margins: -margin
            mine: true
            tail: true
            primary: {
                const c = bubble.failed ? AppTheme.errorContainer : AppTheme.primaryContainer
                return Qt.rgba(c.r, c.g, c.b, 0.55)
            }
            surface: AppTheme.surfaceContainerHighest
            dark: AppTheme.dark
        }
        Column {
            id: cardColumn
            x: 10
            y: 9
            width: card.width - 20
            spacing: 4
            Row {
                id: cardRow
                spacing: 11
                Item {
                    id: disc
                    objectName: "chat-upload-disc"
                    width: 46; height: 46
                    Rectangle {
                        anchors.fill: parent
                        radius: 23
                        color: Qt.rgba(bubble.tone.r, bubble.tone.g, bubble.tone.b, 0.14)
                    }
                    VideoRing {
                        anchors.fill: parent
                        stroke: 2.6
                        moveMs: 220
                        colour: bubble.tone
                        track: Qt.rgba(bubble.tone.r, bubble.tone.g, bubble.tone.b, 0.18)
                        value: bubble.failed ? 1 : bubble.progress
                    }
                    ToolButton {
                        objectName: "chat-upload-disc-retry"
                        visible: bubble.failed
                        anchors.centerIn: parent
                        width: 40; height: 40
                        padding: 0
                        text: "\u21BB"
                        font.pixelSize: 19
                        Material.foreground: bubble.tone
                        ToolTip.visible: hovered
                        ToolTip.text: "Try again"
                        onClicked: bubble.port.retryUpload(bubble.upload.id)
                    }
                    Text {
                        objectName: "chat-upload-percent"
                        visible: !bubble.failed && bubble.progress >= 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 5
                        text: Math.round(bubble.progress * 100) + "%"
                        color: bubble.tone
                        font.pixelSize: 9
                        font.weight: Font.Black
                    }
                    ToolButton {
                        objectName: "chat-upload-cancel"
                        visible: !bubble.failed
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 4 - (height - 15) / 2
                        width: 26; height: 26
                        padding: 0
                        text: "\u2715"
                        font.pixelSize: 13
                        Material.foreground: bubble.tone
                        ToolTip.visible: hovered
                        ToolTip.text: "Stop the upload"
                        onClicked: bubble.port.stopUpload(bubble.upload.id)
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 320 - 20 - 46 - 11)
                    spacing: 3
                    Text {
                        objectName: "chat-upload-title"
                        width: Math.min(implicitWidth, 320 - 20 - 46 - 11)
                        text: bubble.upload.title || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.onSurface
                        font.pixelSize: 14
                        font.bold: true
                    }
                    Text {
                        objectName: "chat-upload-subtitle"
                        visible: text !== ""
                        width: Math.min(implicitWidth, 320 - 20 - 46 - 11)
                        wrapMode: Text.Wrap
                        text: bubble.failed ? (bubble.upload.message || "")
                                            : (bubble.upload.progressLabel || bubble.upload.readableTotal || "")
                        textFormat: Text.PlainText
                        color: bubble.failed ? AppTheme.error : AppTheme.onSurfaceVariant
                        font.pixelSize: 12
                        font.weight: bubble.failed ? Font.DemiBold : Font.Normal
                        Accessible.role: bubble.failed ? Accessible.AlertMessage : Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 2
                Button {
                    objectName: "chat-upload-retry"
                    visible: bubble.failed && bubble.upload.canRetry === true
                    flat: true
                    implicitHeight: 30
                    topInset: 0; bottomInset: 0
                    text: "Try again"
                    onClicked: bubble.port.retryUpload(bubble.upload.id)
                }
                Button {
                    objectName: "chat-upload-remove"
                    visible: bubble.failed
                    flat: true
                    implicitHeight: 30
                    topInset: 0; bottomInset: 0
                    text: "Remove"
                    onClicked: bubble.port.removeUpload(bubble.upload.id)
                }
                ChatGlyph { visible: !bubble.failed; name: "clock"; size: 13; color: AppTheme.onSurfaceVariant }
            }
        }
    }
}
