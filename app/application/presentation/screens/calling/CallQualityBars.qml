import QtQuick
import Zelmor

// Three bars and a word for the call link; nothing at all while the quality is unknown.
Row {
    id: bars
    objectName: "call-quality-bars"
    // "unknown", "good", "fair" or "poor".
    property string quality: "unknown"
    property CallPalette callPalette

    readonly property int lit: quality === "good" ? 3 : quality === "fair" ? 2 : quality === "poor" ? 1 : 0
    readonly property color tone: quality === "good" ? callPalette.accent : quality === "fair" ? "#F5A524" : callPalette.red
    readonly property string label: quality === "good" ? "Good connection" : quality === "fair" ? "Weak connection" : "Poor connection"
    // The height the bars take once shown, for a place held before the first reading.
    readonly property real lineHeight: word.implicitHeight

    visible: quality !== "unknown"
    spacing: 6
    Accessible.name: label

    Row {
        spacing: 2
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 3
        Repeater {
            model: 3
            Rectangle {
                required property int index
                width: 3
                height: 5 + 3 * index
                anchors.bottom: parent.bottom
                color: index < bars.lit ? bars.tone : AppTheme.alpha(bars.callPalette.mutedText, 0.3)
            }
        }
    }
    Text {
        id: word
        objectName: "call-quality-label"
        text: bars.label
        color: bars.tone
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
