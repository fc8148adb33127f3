import QtQuick
import Zelmor

// A person in the chat lists: initials on a tinted circle, the picture over them when there is
// one, the rank ring when the person's rank is known, and the presence dot.
FaceWithPresence {
    id: avatar
    property string name: ""
    property string avatarUrl: ""
    property real radius: 24
    property var userId: 0
    readonly property int rank: { KnownRanks.revision; return KnownRanks.rankFor(avatar.userId || 0) }
    size: 2 * radius

    Component {
        id: initials
        Rectangle {
            objectName: "avatar-initials"
            radius: width / 2
            color: Qt.tint(AppTheme.surface, AppTheme.alpha(AppTheme.primary, 0.16))
            Text {
                anchors.centerIn: parent
                text: ChatWords.initials(avatar.name)
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.bold: true
                font.pixelSize: 0.72 * avatar.radius
            }
        }
    }
    Component {
        id: face
        Loader {
            sourceComponent: avatar.avatarUrl !== "" ? picture : initials
            Component { id: picture; PersonPicture { size: 2 * avatar.radius; address: avatar.avatarUrl; fallback: initials } }
        }
    }
    Loader {
        anchors.fill: parent
        active: avatar.rank === 0
        sourceComponent: face
    }
    Loader {
        anchors.fill: parent
        active: avatar.rank > 0
        sourceComponent: RankRing {
            objectName: "avatar-rank-ring"
            size: 2 * avatar.radius
            rank: avatar.rank
            teamRank: KnownRanks.teamRankFor(avatar.userId || 0)
            Loader { anchors.fill: parent; sourceComponent: face }
        }
    }
}
