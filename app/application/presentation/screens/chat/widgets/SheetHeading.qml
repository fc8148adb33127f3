import QtQuick
import QtQuick.Controls
import Zelmor

// A sheet's title, its subtitle when not blank, and a close button that asks the sheet to close.
Item {
    id: heading
    property string title
    property string subtitle
    signal closeAsked()
    width: parent ? parent.width : 0
    implicitHeight: Math.max(words.implicitHeight, 40) + 8
    height: implicitHeight

    Column {
        id: words
        // Anchored, so a right-to-left sheet puts the words at its right and the close button at its left.
        anchors.left: parent.left
        anchors.leftMargin: 18
        y: 4
        width: heading.width - 18 - close.width - 10
        Text {
            objectName: "sheet-title"
            width: parent.width
            // Set, so that it follows the mirroring: a Latin title keeps to its own side otherwise.
            horizontalAlignment: Text.AlignLeft
            text: heading.title
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.pixelSize: 17
            font.weight: Font.ExtraBold
            lineHeight: 1.2
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "sheet-subtitle"
            horizontalAlignment: Text.AlignLeft
            visible: heading.subtitle.trim() !== ""
            width: parent.width
            text: heading.subtitle
            textFormat: Text.PlainText
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
            lineHeight: 1.25
            wrapMode: Text.Wrap
        }
    }
    ToolButton {
        id: close
        objectName: "sheet-close"
        anchors.right: parent.right
        anchors.rightMargin: 6
        y: 2
        text: "\u2715"
        ToolTip.text: "Close"
        ToolTip.visible: hovered
        onClicked: heading.closeAsked()
    }
}
