import QtQuick
import Zelmor

// One person's round face: their picture, or the first letter of their name ("?" when blank).
Item {
    id: face
    property var person: ({})
    property real diameter: 16
    property string address: ""
    readonly property string initial: {
        const name = String(person.name || "").trim()
        return name.length ? String.fromCodePoint(name.codePointAt(0)).toUpperCase() : "?"
    }
    width: diameter
    height: diameter

    PersonPicture {
        anchors.fill: parent
        size: face.diameter
        address: face.address
        fallback: Component {
            Rectangle {
                radius: width / 2
                color: AppTheme.alpha(AppTheme.primary, 0.30)
                Text {
                    anchors.centerIn: parent
                    text: face.initial
                    textFormat: Text.PlainText
                    font.pointSize: Math.max(1, face.diameter * 0.52 * 0.75)
                    font.weight: Font.ExtraBold
                    color: AppTheme.onSurface
                }
            }
        }
    }
}
