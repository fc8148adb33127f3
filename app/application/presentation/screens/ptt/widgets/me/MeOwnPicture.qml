import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Zelmor

// The user's own picture: the server's when it loads, else what this device keeps (the cropped
// file with its scale and turns, its bytes, a ready-made picture) or the initial on green.
Item {
    id: face
    objectName: "me-own-picture"
    required property MeTabController me
    property real size: 66

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    // A Component of this document (not an inline type), so that it sees `face`.
    Component {
        id: onThisDevice
        Item {
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                gradient: Gradient {
                    GradientStop { position: 0; color: "#43A047" }
                    GradientStop { position: 1; color: "#1B5E20" }
                }
            }
            Label {
                objectName: "me-own-initial"
                anchors.centerIn: parent
                visible: face.me.keptKind === "initial"
                text: face.me.initial
                textFormat: Text.PlainText
                font.pixelSize: 24 * face.size / 66
                font.weight: Font.Black
                color: "white"
            }
            Item {
                anchors.fill: parent
                visible: face.me.keptKind === "file" || face.me.keptKind === "bytes"
                clip: true
                // Clipped to the circle.
                layer.enabled: visible && width > 0
                layer.smooth: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle {
                        width: face.size
                        height: face.size
                        radius: width / 2
                    }
                }
                Image {
                    objectName: "me-own-kept"
                    anchors.centerIn: parent
                    width: parent.width
                    height: parent.height
                    source: face.me.keptKind === "file" || face.me.keptKind === "bytes" ? face.me.keptSource : ""
                    fillMode: Image.PreserveAspectCrop
                    scale: face.me.keptKind === "file" ? face.me.keptScale : 1
                    rotation: face.me.keptKind === "file" ? face.me.keptTurns * 90 : 0
                    asynchronous: true
                }
            }
            PersonPicture {
                objectName: "me-own-preset"
                visible: face.me.keptKind === "preset"
                anchors.fill: parent
                size: parent.width
                address: face.me.keptKind === "preset" ? face.me.keptSource : ""
                fallback: Label {
                    text: face.me.initial
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 24 * face.size / 66
                    font.weight: Font.Black
                    color: "white"
                }
            }
        }
    }

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2.5
        border.color: Qt.rgba(1, 1, 1, 0.85)
        z: 2
    }
    PersonPicture {
        objectName: "me-own-server"
        anchors.fill: parent
        anchors.margins: 1
        size: face.size - 2
        address: face.me.avatarAddress
        fallback: onThisDevice
    }
}
