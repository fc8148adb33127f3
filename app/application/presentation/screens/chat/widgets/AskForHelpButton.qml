import QtQuick
import QtQuick.Controls
import Zelmor

// The emergency control of the chat headers, in the error colour.
ToolButton {
    id: button
    signal ask()
    ToolTip.text: qsTr("Ask for help")
    ToolTip.visible: hovered
    contentItem: ChatGlyph { name: "sos"; size: 22; color: AppTheme.error }
    onClicked: button.ask()
}
