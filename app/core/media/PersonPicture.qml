import QtQuick
import Zelmor

// A person's avatar: the picture when there is one, else the fallback (typically initials in a
// circle). Before the first answer it shows `whileLoading` when given, else the fallback.
Item {
    id: root
    // The avatar address.
    property string address: ""
    // The side of the square.
    property real size: 40
    // Shown when there is no picture.
    property Component fallback
    // Shown until the first answer; the fallback when not given.
    property Component whileLoading
    property int fit: PersonPictureItem.Cover
    property bool round: true
    // A picture is drawn.
    readonly property bool showing: picture.showing

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    PersonPictureItem {
        id: picture
        objectName: "person-picture"
        anchors.fill: parent
        address: root.address
        fit: root.fit
        round: root.round
    }
    Loader {
        anchors.fill: parent
        active: !picture.showing
        sourceComponent: !picture.answered && root.whileLoading ? root.whileLoading : root.fallback
    }
}
