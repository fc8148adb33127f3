import QtQuick
import Zelmor

// A group call's picture: a groups sign above the number of people.
Rectangle {
    id: badge
    property int count: 0
    property real badgeRadius: 46
    property CallPalette callPalette

    width: badgeRadius * 2 + 10
    height: width
    radius: width / 2
    gradient: Gradient {
        GradientStop { position: 0.0; color: AppTheme.alpha(badge.callPalette.accent, 0.35) }
        GradientStop { position: 1.0; color: AppTheme.alpha(badge.callPalette.background, 0.05) }
    }
    Accessible.name: "Group call with " + count + " people"

    Rectangle {
        anchors.centerIn: parent
        width: badge.badgeRadius * 2
        height: width
        radius: width / 2
        color: badge.callPalette.surface
        Column {
            anchors.centerIn: parent
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uD83D\uDC65"
                color: badge.callPalette.accent
                font.pixelSize: badge.badgeRadius * 0.7
            }
            Text {
                objectName: "call-group-count"
                anchors.horizontalCenter: parent.horizontalCenter
                text: badge.count
                color: badge.callPalette.accent
                font.pixelSize: badge.badgeRadius * 0.4
                font.weight: Font.Black
            }
        }
    }
}
