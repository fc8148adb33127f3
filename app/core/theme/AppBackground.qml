import QtQuick
import QtQuick.Shapes
import Zelmor

// The full-page background: a radial gradient centred a little above the middle (alignment
// (0, -0.35)), reaching 1.55 times the shorter side, in the theme of the given brightness.
Item {
    id: background
    property bool dark: AppTheme.dark
    readonly property real reach: 1.55 * Math.min(width, height)

    Rectangle {
        anchors.fill: parent
        color: AppTheme.gradientOf(background.dark, 2)
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            startX: 0; startY: 0
            PathLine { x: background.width; y: 0 }
            PathLine { x: background.width; y: background.height }
            PathLine { x: 0; y: background.height }
            PathLine { x: 0; y: 0 }
            fillGradient: RadialGradient {
                centerX: background.width / 2
                centerY: background.height / 2 * (1 - 0.35)
                centerRadius: background.reach
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0.0; color: AppTheme.gradientOf(background.dark, 0) }
                GradientStop { position: 0.52; color: AppTheme.gradientOf(background.dark, 1) }
                GradientStop { position: 1.0; color: AppTheme.gradientOf(background.dark, 2) }
            }
        }
    }
}
