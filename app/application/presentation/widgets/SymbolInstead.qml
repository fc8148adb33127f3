import QtQuick
import Zelmor

// Shown where a picture that ships with the app could not be loaded: a symbol of `size` in
// `color` (on-surface when none). Give it the failed image's error text.
Item {
    id: fallback
    property string symbol: "\u25A1"
    property real size: 24
    property color color: AppTheme.onSurface
    property string errorText

    width: size
    height: size
    Text {
        anchors.centerIn: parent
        text: fallback.symbol
        color: fallback.color
        font.pixelSize: fallback.size * 0.8
    }
    Component.onCompleted: SharedViews.reportMissingPicture(errorText)
}
