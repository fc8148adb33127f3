import QtQuick
import Zelmor

// The peer's picture, or the initial on a dark circle; in the rank's ring from rank 1, else in a
// soft gradient ring.
Item {
    id: avatar
    property string address
    property string initial: "?"
    property real radius: 46
    property CallPalette callPalette
    property int rank: 0
    property int teamRank: 0

    readonly property real outer: rank >= 1 ? radius * 2 + 10 : radius * 2 + 10
    width: outer
    height: outer

    Component {
        id: face
        Item {
            PersonPicture {
                anchors.fill: parent
                size: parent.width
                address: avatar.address
                fallback: Component {
                    Rectangle {
                        radius: width / 2
                        color: "#1C3127"
                        Text {
                            objectName: "call-avatar-initial"
                            anchors.centerIn: parent
                            text: avatar.initial
                            textFormat: Text.PlainText
                            color: avatar.callPalette.accent
                            font.pixelSize: avatar.radius
                            font.weight: Font.Black
                        }
                    }
                }
            }
        }
    }

    RankRing {
        objectName: "call-avatar-rank-ring"
        visible: avatar.rank >= 1
        anchors.centerIn: parent
        size: avatar.outer
        rank: Math.max(1, avatar.rank)
        teamRank: avatar.teamRank
        ringWidth: 5
        Loader { anchors.fill: parent; active: avatar.rank >= 1; sourceComponent: face }
    }
    Rectangle {
        objectName: "call-avatar-plain-ring"
        visible: avatar.rank < 1
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: AppTheme.alpha(avatar.callPalette.accent, 0.33) }
            GradientStop { position: 1.0; color: AppTheme.alpha(avatar.callPalette.background, 0.07) }
        }
        Loader {
            anchors.centerIn: parent
            width: avatar.radius * 2
            height: width
            active: avatar.rank < 1
            sourceComponent: face
        }
    }
}
