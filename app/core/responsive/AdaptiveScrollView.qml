import QtQuick
import QtQuick.Controls

// A vertical list of children at the top centre, no wider than maxWidth (callers pass
// maxFormWidth; a negative width means unbounded) with the given padding.
Flickable {
    id: view
    property real maxWidth: -1
    property real leftPadding: 0
    property real rightPadding: 0
    property real topPadding: 0
    property real bottomPadding: 0
    property real spacing: 0
    default property alias content: column.data

    contentWidth: width
    contentHeight: column.height + topPadding + bottomPadding
    clip: true
    ScrollBar.vertical: ScrollBar {}

    Column {
        id: column
        y: view.topPadding
        spacing: view.spacing
        readonly property real available: view.width - view.leftPadding - view.rightPadding
        width: view.maxWidth >= 0 ? Math.min(view.maxWidth, available) : available
        x: view.leftPadding + (available - width) / 2
    }
}
