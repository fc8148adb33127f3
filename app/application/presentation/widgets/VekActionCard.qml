import QtQuick
import QtQuick.Controls
import Zelmor

// A tappable action card: a round icon badge, a title and an optional chevron.
AbstractButton {
    id: card
    property string title
    property string symbol
    property bool chevron: false
    // "left" (start), "right" (end) or "center"; anything else aligns to the start.
    property string textAlign: "left"
    // Inside a dialog, sheet or menu the card takes its natural width.
    property bool inPopup: false

    width: inPopup ? implicitWidth : (parent ? parent.width : implicitWidth)
    implicitHeight: 56
    implicitWidth: row.implicitWidth + 24
    padding: 12
    background: Rectangle {
        radius: 16
        color: card.pressed ? AppTheme.alpha(AppTheme.primary, 0.16) : AppTheme.alpha(AppTheme.primary, 0.08)
        border.color: AppTheme.alpha(AppTheme.primary, 0.25)
    }
    contentItem: Row {
        id: row
        spacing: 12
        Rectangle {
            width: 32; height: 32; radius: 16
            anchors.verticalCenter: parent.verticalCenter
            color: AppTheme.alpha(AppTheme.primary, 0.15)
            Text { anchors.centerIn: parent; text: card.symbol; color: AppTheme.primary; font: AppTheme.bodyLarge }
        }
        Text {
            width: card.inPopup ? implicitWidth : card.availableWidth - 44 - (card.chevron ? 24 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
            horizontalAlignment: card.textAlign === "right" ? Text.AlignRight
                : card.textAlign === "center" ? Text.AlignHCenter : Text.AlignLeft
        }
        Text {
            visible: card.chevron
            anchors.verticalCenter: parent.verticalCenter
            text: LayoutMirroring.enabled ? "\u2039" : "\u203A"
            color: "grey"
            font.pixelSize: 20
        }
    }
}
