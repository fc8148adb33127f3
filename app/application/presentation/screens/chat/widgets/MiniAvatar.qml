import QtQuick
import Zelmor

// A sender's small picture: 30 across, the first letter of the name on a faint tint when there
// is no picture.
Item {
    id: mini
    // The picture's address; empty when the person has none.
    property string address: ""
    property string name: ""
    width: 30
    height: 30
    Component {
        id: letter
        Rectangle {
            radius: width / 2
            color: AppTheme.alpha(AppTheme.primary, 0.18)
            Text {
                anchors.centerIn: parent
                text: ChatWords.initial(mini.name)
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.pixelSize: 13
                font.bold: true
            }
        }
    }
    Loader { anchors.fill: parent; active: mini.address === ""; sourceComponent: letter }
    Loader {
        anchors.fill: parent
        active: mini.address !== ""
        sourceComponent: PersonPicture { size: 30; address: mini.address; fallback: letter }
    }
}
