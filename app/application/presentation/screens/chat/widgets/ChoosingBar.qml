import QtQuick
import QtQuick.Controls
import Zelmor

// The bar over the thread while messages are chosen: stop, how many, and what may be done with
// all of them. `offers` is the thread's {copy, delete, more}.
Rectangle {
    id: bar
    objectName: "choosing-bar"
    property int count: 0
    property var offers: ({})
    signal stopAsked()
    signal copyAsked()
    signal deleteAsked()
    // The button's rectangle in global coordinates, for the menu to stand against.
    signal moreAsked(rect button, Item context)
    implicitHeight: 56
    color: AppTheme.surfaceContainerHighest
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Row {
        anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
        spacing: 4
        ToolButton {
            objectName: "choosing-stop"
            text: "\u2715"
            ToolTip.text: "Stop choosing"
            ToolTip.visible: hovered
            onClicked: bar.stopAsked()
        }
        Text {
            objectName: "choosing-count"
            anchors.verticalCenter: parent.verticalCenter
            text: String(bar.count)
            color: AppTheme.onSurface
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }
    Row {
        anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
        spacing: 2
        ToolButton {
            objectName: "choosing-copy"
            visible: bar.offers.copy === true
            text: "\u2398"
            ToolTip.text: "Copy"
            ToolTip.visible: hovered
            onClicked: bar.copyAsked()
        }
        ToolButton {
            objectName: "choosing-delete"
            visible: bar.offers.delete === true
            text: "\uD83D\uDDD1"
            palette.buttonText: AppTheme.error
            ToolTip.text: "Delete"
            ToolTip.visible: hovered
            onClicked: bar.deleteAsked()
        }
        ToolButton {
            id: more
            objectName: "choosing-more"
            visible: bar.offers.more === true
            text: "\u22EE"
            ToolTip.text: "More"
            ToolTip.visible: hovered
            onClicked: {
                const at = more.mapToGlobal(0, 0)
                bar.moreAsked(Qt.rect(at.x, at.y, more.width, more.height), more)
            }
        }
    }
}
