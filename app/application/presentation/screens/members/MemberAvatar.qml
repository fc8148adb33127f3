import QtQuick
import QtQuick.Controls
import Zelmor

// A person's 40-pixel face: the picture, or the first letter of the name on a tinted circle;
// the rank ring around it when the person has a rank, and a green dot while online.
// The tint is made opaque over the row's colour: the ring's disc lies under the face, and a
// see-through tint let it flood the whole face.
Item {
    id: avatar
    property string address: ""
    property string initial: "?"
    property bool online: false
    // 0 for none.
    property int rank: 0
    property int teamRank: 0
    // What the face stands on outside a ring: the row's see-through card on the page.
    property color backdrop: Qt.tint(AppTheme.pageBackground, AppTheme.card)
    readonly property real size: 40

    implicitWidth: size
    implicitHeight: size

    Component {
        id: face
        PersonPicture {
            // The ring's inner square, or the whole face without a ring.
            size: parent ? parent.width : avatar.size
            address: avatar.address
            fallback: Rectangle {
                objectName: "member-face"
                radius: width / 2
                color: Qt.tint(avatar.backdrop, AppTheme.alpha(AppTheme.primary, 0.16))
                Text {
                    objectName: "member-initial"
                    anchors.centerIn: parent
                    text: avatar.initial
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.pixelSize: 16
                    font.bold: true
                }
            }
        }
    }
    Loader {
        id: ringLoader
        active: avatar.rank > 0
        anchors.fill: parent
        sourceComponent: RankRing {
            size: avatar.size
            rank: avatar.rank
            teamRank: avatar.teamRank
            Loader { anchors.fill: parent; sourceComponent: face }
        }
    }
    Loader {
        active: !ringLoader.active
        anchors.fill: parent
        sourceComponent: face
    }
    Rectangle {
        objectName: "member-online"
        visible: avatar.online
        width: 12
        height: 12
        radius: 6
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "#35C46A"
        border.width: 2
        border.color: AppTheme.surface
    }
}
