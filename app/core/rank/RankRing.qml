import QtQuick
import Qt5Compat.GraphicalEffects
import Zelmor

// A ring in the colour of a rank around a child clipped to a circle; precious ranks (8 to 10,
// personal or team) get a diagonal shine and a glow.
Item {
    id: ring
    property real size: 40
    property int rank: 1
    property int teamRank: 0
    // 0: 0.055 of the size, at least 1.5.
    property real ringWidth: 0
    default property alias content: inner.data

    readonly property color tone: RankColours.colour(rank)
    readonly property bool precious: disc.precious
    readonly property real band: ringWidth > 0 ? ringWidth : Math.max(1.5, size * 0.055)
    readonly property real innerSide: Math.max(0, size - 2 * band)
    // Shader effects draw nothing on the software scene graph: there the child keeps its own
    // round shape (the pictures and initials given here are round already).
    readonly property bool canMask: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown

    width: size
    height: size

    RankRingDisc {
        id: disc
        objectName: "rank-disc"
        rank: ring.rank
        teamRank: ring.teamRank
        band: ring.band
        x: -glowMargin
        y: -glowMargin
        width: ring.size + 2 * glowMargin
        height: width
    }
    Item {
        id: inner
        width: ring.innerSide
        height: width
        anchors.centerIn: parent
        layer.enabled: ring.canMask && width > 0
        layer.smooth: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: inner.width
                height: inner.height
                radius: width / 2
            }
        }
    }
}
