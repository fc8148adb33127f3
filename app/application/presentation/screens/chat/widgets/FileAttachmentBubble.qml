import QtQuick
import Zelmor

// The body of a message bubble that carries a file: a type icon, the name and size, and whether
// the file may be downloaded or only viewed. Everything is tinted with the bubble's text colour.
Rectangle {
    id: file
    property string name: ""
    property string mime: ""
    // The readable size; empty when the size is not known.
    property string readableSize: ""
    property bool canDownload: true
    property color tint: AppTheme.onSurface
    signal open()

    objectName: "file-bubble"
    implicitWidth: Math.min(260, row.implicitWidth + 16)
    implicitHeight: row.implicitHeight + 16
    width: implicitWidth
    radius: 10
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)

    Row {
        id: row
        x: 8; y: 8
        spacing: 10
        Rectangle {
            width: 40; height: 40; radius: 8
            color: Qt.rgba(file.tint.r, file.tint.g, file.tint.b, 0.16)
            ChatGlyph { objectName: "file-type-" + name; anchors.centerIn: parent; name: ChatDrawing.fileIcon(file.mime); size: 21; color: file.tint }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            // The box is at most 260 wide: padding, the type tile, the end icon and the gaps.
            width: Math.min(Math.max(nameText.implicitWidth, sizeText.implicitWidth), 260 - 16 - 40 - 16 - 2 * 10)
            Text {
                id: nameText
                objectName: "file-name"
                width: parent.width
                text: file.name !== "" ? file.name : "File"
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 14
                color: file.tint
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Text {
                id: sizeText
                objectName: "file-size"
                visible: file.readableSize !== ""
                text: file.readableSize + (file.canDownload ? "" : " \u00B7 view only")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Qt.rgba(file.tint.r, file.tint.g, file.tint.b, 0.75)
            }
        }
        ChatGlyph {
            anchors.verticalCenter: parent.verticalCenter
            name: file.canDownload ? "download" : "eye"
            size: 16
            color: Qt.rgba(file.tint.r, file.tint.g, file.tint.b, 0.75)
        }
    }
    TapHandler { onTapped: file.open() }
}
