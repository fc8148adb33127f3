import QtQuick
import QtQuick.Controls
import Zelmor

// A video the user is sending: its poster, the upload's progress (a tap stops it), or the
// failure with "Try again" and "Remove", and a tick once the server has it.
Item {
    id: view
    property ChatThreadPort port
    // One of the port's uploads.
    property var upload: ({})
    property real boxWidth: 280

    readonly property bool failed: upload.failed === true
    readonly property bool arrived: upload.arrived === true
    readonly property real progress: upload.progress === undefined ? -1 : upload.progress
    readonly property size box: ChatDrawing.pictureBoxFor(upload.width || 0, upload.height || 0, boxWidth)

    objectName: "video-on-its-way"
    implicitWidth: box.width
    implicitHeight: box.height
    width: box.width
    height: box.height

    Rectangle {
        anchors.fill: parent
        color: AppTheme.surfaceContainerHighest
        ChatGlyph { anchors.centerIn: parent; visible: !upload.poster; name: "film"; size: 34; color: AppTheme.onSurfaceVariant }
    }
    Image {
        anchors.fill: parent
        visible: status === Image.Ready
        source: view.upload.poster || ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Rectangle {
        width: parent.width
        height: parent.height / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.4) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Rectangle {
        objectName: "video-on-its-way-play"
        visible: !view.failed && view.upload.fromFile === true
        anchors.centerIn: parent
        width: 56; height: 56; radius: 28
        color: Qt.rgba(0, 0, 0, 0.42)
        Accessible.role: Accessible.Button
        Accessible.name: "Play this video"
        VideoPlayMark { anchors.centerIn: parent; width: 34; height: 34 }
        TapHandler { onTapped: view.port.watchUpload(view.upload.id) }
    }

    // How far along: a tap stops the upload until the server has it.
    Rectangle {
        objectName: "video-on-its-way-badge"
        visible: !view.failed
        x: 7
        y: 7
        radius: 13
        color: Qt.rgba(0, 0, 0, 0.55)
        width: along.implicitWidth + 5 + 8
        height: along.implicitHeight + 8
        Row {
            id: along
            x: 5
            y: 4
            spacing: 7
            Item {
                width: 24; height: 24
                anchors.verticalCenter: parent.verticalCenter
                VideoRing {
                    anchors.fill: parent
                    stroke: 2.2
                    track: Qt.rgba(1, 1, 1, 0.28)
                    value: view.progress
                }
                ChatGlyph { anchors.centerIn: parent; name: view.arrived ? "check" : "close"; size: 13; color: "white" }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "video-on-its-way-percent"
                    text: view.progress < 0 ? "Sending" : Math.round(view.progress * 100) + "%"
                    color: "white"
                    font.pixelSize: 13
                    font.bold: true
                    lineHeight: 1.25
                }
                Text {
                    visible: (view.upload.totalBytes || 0) > 0
                    text: view.upload.preciseTotal || ""
                    color: "white"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    lineHeight: 1.25
                }
            }
        }
        Item {
            objectName: "video-on-its-way-stop"
            anchors.fill: parent
            TapHandler { enabled: !view.arrived; onTapped: view.port.stopUpload(view.upload.id) }
        }
    }

    // What went wrong, and what can be done.
    Rectangle {
        objectName: "video-on-its-way-trouble"
        visible: view.failed
        x: 7
        y: 7
        width: Math.min(240, view.width - 14)
        height: trouble.implicitHeight + 8 + 4
        radius: 13
        color: Qt.rgba(0, 0, 0, 0.62)
        Column {
            id: trouble
            x: 10
            y: 8
            width: parent.width - 20
            Text {
                objectName: "video-on-its-way-message"
                width: parent.width
                text: view.upload.message || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                lineHeight: 1.25
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Row {
                spacing: 4
                CompactTextButton {
                    objectName: "video-on-its-way-retry"
                    visible: view.upload.canRetry === true
                    text: "Try again"
                    onClicked: view.port.retryUpload(view.upload.id)
                }
                CompactTextButton {
                    objectName: "video-on-its-way-remove"
                    text: "Remove"
                    onClicked: view.port.removeUpload(view.upload.id)
                }
            }
        }
    }

    Rectangle {
        objectName: "video-on-its-way-mark"
        visible: !view.failed
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 8
        anchors.bottomMargin: 7
        radius: 9
        width: 12 + 12
        height: 12 + 6
        color: Qt.rgba(0, 0, 0, 0.45)
        ChatGlyph { anchors.centerIn: parent; name: view.arrived ? "check" : "clock"; size: 12; color: "white" }
    }

    component CompactTextButton: Button {
        flat: true
        implicitHeight: 28
        leftPadding: 8
        rightPadding: 8
        topInset: 0
        bottomInset: 0
        font.pixelSize: 13
        font.bold: true
        ink: "white"
    }
}
