import QtQuick
import Zelmor

// Placeholder rows with a shimmer sweeping left to right while a list loads.
Column {
    id: skeleton
    objectName: "list-skeleton"
    property int rowCount: 4
    property bool leadingCircle: false
    // As high as its rows (else it fills what it is given).
    property bool shrinkWrap: false
    // One sweep value for all rows: 0 to 1 every 1250 ms, without end.
    property real sweep: 0
    readonly property color base: AppTheme.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(0, 0, 0, 0.07)
    readonly property color highlight: AppTheme.dark ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.03)

    spacing: 8
    enabled: false
    NumberAnimation on sweep {
        from: 0; to: 1; duration: 1250; loops: Animation.Infinite; running: skeleton.visible
    }

    component Shimmer: Rectangle {
        gradient: Gradient {
            orientation: Gradient.Horizontal
            // The band runs from x = 2t - 1.1 to 2t + 0.1 in -1..1 coordinates.
            GradientStop { position: Math.max(0, Math.min(1, ((2 * skeleton.sweep - 1.1) + 1) / 2)); color: skeleton.base }
            GradientStop { position: Math.max(0, Math.min(1, ((2 * skeleton.sweep - 0.5) + 1) / 2)); color: skeleton.highlight }
            GradientStop { position: Math.max(0, Math.min(1, ((2 * skeleton.sweep + 0.1) + 1) / 2)); color: skeleton.base }
        }
    }

    Repeater {
        model: skeleton.rowCount
        delegate: Rectangle {
            id: row
            required property int index
            objectName: "skeletonRow_" + index
            readonly property real fraction: SharedViews.skeletonWidth(index)
            width: skeleton.width
            height: 66
            radius: 14
            color: AppTheme.panelColorOf(AppTheme.dark, 0.24, 0.72)
            Row {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                Shimmer {
                    visible: skeleton.leadingCircle
                    width: 42; height: 42; radius: 21
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    id: bars
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - (skeleton.leadingCircle ? 54 : 0)
                    spacing: 8
                    Shimmer { objectName: "bar"; width: bars.width * row.fraction; height: 12; radius: 6 }
                    Shimmer { width: bars.width * row.fraction * 0.7; height: 10; radius: 5 }
                }
            }
        }
    }
}
