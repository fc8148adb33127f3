import QtQuick
import Zelmor

// A ring in the colour of a rank around a child clipped to a circle; precious ranks (8 to 10,
// personal or team) get a gradient and a glow.
Item {
    id: ring
    property real size: 40
    property int rank: 1
    property int teamRank: 0
    // 0: 0.055 of the size, at least 1.5.
    property real ringWidth: 0
    default property alias content: inner.data

    readonly property color tone: RankColours.colour(rank)
    readonly property bool precious: RankColours.precious(rank) || (teamRank > 0 && RankColours.precious(teamRank))
    readonly property real band: ringWidth > 0 ? ringWidth : Math.max(1.5, size * 0.055)
    readonly property real innerSide: Math.max(0, size - 2 * band)

    width: size
    height: size

    // The glow of a precious rank: a soft halo of the colour just outside the ring.
    Rectangle {
        objectName: "rank-glow"
        visible: ring.precious
        anchors.centerIn: parent
        width: ring.size + 2.2 * ring.band
        height: width
        radius: width / 2
        color: AppTheme.alpha(ring.tone, 0.45 / 2)
    }
    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: ring.tone
        gradient: ring.precious ? shine : null
    }
    Gradient {
        id: shine
        orientation: Gradient.Vertical
        GradientStop { position: 0.0; color: Qt.tint(ring.tone, AppTheme.alpha("white", 0.45)) }
        GradientStop { position: 0.5; color: ring.tone }
        GradientStop { position: 1.0; color: Qt.tint(ring.tone, AppTheme.alpha("black", 0.28)) }
    }
    Item {
        id: inner
        width: Math.max(0, ring.size - 2 * ring.band)
        height: width
        anchors.centerIn: parent
    }
}
