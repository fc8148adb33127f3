import QtQuick
import Zelmor

// The message a bubble answers: an accent bar, the quoted sender and one line of what they said.
Rectangle {
    id: quote
    objectName: "chat-quoted-block"
    property string sender: ""
    property string preview: ""
    property bool deleted: false
    property color accent: AppTheme.primary
    property color ink: AppTheme.onSurface
    signal tapped()
    implicitWidth: Math.max(senderLine.implicitWidth, previewLine.implicitWidth) + 20
    implicitHeight: words.implicitHeight + 10
    radius: 7
    color: AppTheme.alpha(accent, 0.14)
    clip: true
    Rectangle { width: 3; height: parent.height; color: quote.accent }
    TapHandler { onTapped: quote.tapped() }
    Column {
        id: words
        x: 10
        y: 5
        width: quote.width - 16
        Text {
            id: senderLine
            width: parent.width
            text: quote.sender
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: 13
            color: quote.accent
        }
        Text {
            id: previewLine
            width: parent.width
            visible: quote.preview !== ""
            text: quote.preview
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.italic: quote.deleted
            font.pixelSize: 13
            color: quote.ink
            opacity: 0.85
        }
    }
}
