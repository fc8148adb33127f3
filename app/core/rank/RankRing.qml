import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Zelmor

// A ring in the colour of a rank around a child clipped to a circle. Precious ranks (8 to 10,
// personal or team) get a diagonal gradient and a glow in the rank's colour.
Item {
    id: ring
    property real size: 40
    property int rank: 1
    // 0: no team rank.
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
    implicitWidth: size
    implicitHeight: size

    Shape {
        id: disc
        objectName: "rank-disc"
        anchors.fill: parent
        layer.enabled: ring.precious
        layer.effect: DropShadow {
            objectName: "rank-glow"
            radius: 2.2 * ring.band
            samples: Math.ceil(2 * radius + 1)
            color: AppTheme.alpha(ring.tone, 0.45)
            transparentBorder: true
        }
        ShapePath {
            strokeWidth: -1
            fillColor: ring.tone
            fillGradient: ring.precious ? shine : null
            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: ring.size / 2
                radiusY: ring.size / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    LinearGradient {
        id: shine
        x1: 0
        y1: 0
        x2: ring.size
        y2: ring.size
        GradientStop { position: 0.0; color: Qt.tint(ring.tone, AppTheme.alpha("white", 0.45)) }
        GradientStop { position: 0.5; color: ring.tone }
        GradientStop { position: 1.0; color: Qt.tint(ring.tone, AppTheme.alpha("black", 0.28)) }
    }
    // The child, clipped to an oval.
    Item {
        id: inner
        objectName: "rank-inner"
        width: ring.innerSide
        height: width
        anchors.centerIn: parent
        layer.enabled: width > 0
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: inner.width
                height: inner.height
                radius: width / 2
            }
        }
    }
}
