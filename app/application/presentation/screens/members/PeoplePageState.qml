import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// A page without rows: "empty" (nobody in the tab yet), "noMatches" (for the query) or "locked"
// (a message and Try again). It scrolls, so pull-to-refresh works on it.
Flickable {
    id: state
    property string kind: "empty"
    property string tabLabel
    property string query
    property string message
    signal retry()
    signal refresh()

    contentHeight: Math.max(height + 1, column.implicitHeight + 64)
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (contentY < -64) state.refresh()

    ColumnLayout {
        id: column
        width: Math.min(state.width - 48, 420)
        x: (state.width - width) / 2
        y: state.kind === "locked" ? Math.max(24, (state.height - implicitHeight) / 2) : 64
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: state.kind === "locked" ? "\u{1F512}\uFE0E" : state.kind === "noMatches" ? "\u{1F50D}\uFE0E" : "\u{1F465}\uFE0E"
            font.pixelSize: state.kind === "locked" ? 56 : 36
            color: AppTheme.onSurfaceVariant
            opacity: 0.7
        }
        Label {
            objectName: "people-state-text"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: AppTheme.onSurfaceVariant
            text: state.kind === "locked" ? state.message
                : state.kind === "noMatches" ? "No people match \"" + state.query.trim() + "\""
                : "No people in " + state.tabLabel.toLowerCase() + " yet"
        }
        Button {
            objectName: "people-try-again"
            visible: state.kind === "locked"
            Layout.alignment: Qt.AlignHCenter
            flat: false
            text: "\u21BB  Try again"
            onClicked: state.retry()
        }
    }
}
