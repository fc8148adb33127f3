import QtQuick
import QtQuick.Controls
import Zelmor

// A small pill in a rank's colour: the label, a blank and "Rank " with the rank; only "Rank "
// with the rank for an empty label.
Rectangle {
    id: badge
    property int rank: 1
    property string label: ""
    readonly property color tone: RankColours.colour(rank)
    readonly property string text: (label.length > 0 ? label + " " : "") + "Rank " + rank

    implicitWidth: words.implicitWidth + 16
    implicitHeight: words.implicitHeight + 6
    radius: height / 2
    color: AppTheme.alpha(tone, 0.16)
    border.color: AppTheme.alpha(tone, 0.7)

    Label {
        id: words
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.bold: true
        color: badge.tone
    }
}
