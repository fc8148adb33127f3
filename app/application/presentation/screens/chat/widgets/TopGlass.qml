import QtQuick
import Zelmor

// A frosted, rounded strip over the top of a thread: its lines in a column and, when given a
// progress, a thin line under them that seeks in the current voice message by tap or drag.
Item {
    id: glass
    // 0..1, or a negative number for no progress line.
    property real progress: -1
    // What lies behind the strip (blurred); none draws the fill alone.
    property Item behind: null
    property real marginLeft: 8
    property real marginTop: 6
    property real marginRight: 8
    property real marginBottom: 0
    default property alias lines: column.data
    signal hold(real fraction)
    signal letGo()

    readonly property bool dark: AppTheme.dark
    implicitHeight: marginTop + marginBottom + strip.height
    height: implicitHeight

    // One shadow: black at 24 % (dark) or 7 % (light), 3 down, blur 9.
    Rectangle {
        x: strip.x - 2
        y: strip.y + 3 - 2
        width: strip.width + 4
        height: strip.height + 4
        radius: 16
        color: "transparent"
        border.width: 4
        border.color: Qt.rgba(0, 0, 0, glass.dark ? 0.12 : 0.035)
    }
    Rectangle {
        id: strip
        objectName: "top-glass"
        x: glass.marginLeft
        y: glass.marginTop
        width: glass.width - glass.marginLeft - glass.marginRight
        height: column.height + (glass.progress >= 0 ? 8 : 0)
        radius: 14
        clip: true
        color: "transparent"
        WebSafeBlur {
            anchors.fill: parent
            sigma: 16
            behind: glass.behind
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, glass.dark ? 0.22 : 0.14) }
                GradientStop { position: 1; color: Qt.rgba(AppTheme.surface.r, AppTheme.surface.g, AppTheme.surface.b, glass.dark ? 0.40 : 0.56) }
            }
            border.width: 0.8
            border.color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, glass.dark ? 0.24 : 0.18)
        }
        Column {
            id: column
            width: parent.width
        }
        // The progress line: a 2.5 high bar 4 above the bottom over a track 10 in from each end.
        Item {
            id: howFar
            objectName: "voice-progress"
            visible: glass.progress >= 0
            y: column.height
            width: parent.width
            height: 8
            readonly property real track: Math.max(0, width - 20)
            Rectangle {
                x: 10
                y: howFar.height - 4 - height
                height: 2.5
                radius: 2
                width: howFar.track * ThreadTopRules.shownProgress(glass.progress)
                color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.9)
            }
            TapHandler {
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onPressedChanged: if (pressed) { glass.hold(ThreadTopRules.fractionAlong(point.position.x, howFar.width)); glass.letGo() }
            }
            DragHandler {
                target: null
                xAxis.enabled: true
                yAxis.enabled: false
                onCentroidChanged: if (active) glass.hold(ThreadTopRules.fractionAlong(centroid.position.x, howFar.width))
                onActiveChanged: if (!active) glass.letGo()
            }
        }
    }
}
