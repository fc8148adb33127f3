import QtQuick
import QtQuick.Controls
import Zelmor

// A small pill in a rank's colour: a dot and "Rank " with the clamped rank, after the prefix and
// a blank when there is a prefix ("Team Rank 4").
Rectangle {
    id: badge
    property int rank: 1
    // Empty for a personal rank; "Team" for a team rank.
    property string prefix: ""
    // The older name of the prefix.
    property alias label: badge.prefix
    readonly property color tone: RankColours.colour(rank)
    // The tinted fill as drawn over the surface, so the text colour is chosen against it.
    readonly property color fill: Qt.tint(AppTheme.surface, AppTheme.alpha(tone, 0.16))
    readonly property string text: (prefix.length > 0 ? prefix + " " : "") + RankColours.label(rank)

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: 20
    color: fill
    border.width: 1
    border.color: AppTheme.alpha(tone, 0.55)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: badge.tone
        }
        Label {
            id: words
            objectName: "rank-badge-text"
            text: badge.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.ExtraBold
            lineHeight: 1.1
            color: RankColours.readableOn(badge.rank, badge.fill)
        }
    }
}
