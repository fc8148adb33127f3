import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One moderation restriction: what it is, why, until when, and what it blocks.
Rectangle {
    id: card
    objectName: "restriction-card"

    // RestrictionCardText::describe of the restriction.
    required property var restriction
    property color accent: RestrictionText.accent(restriction.level, AppTheme.dark, AppTheme.error)

    implicitWidth: 360
    implicitHeight: content.implicitHeight + 32
    radius: 16
    color: Qt.tint(AppTheme.surface, AppTheme.alpha(accent, 0.1))
    border.color: AppTheme.alpha(accent, 0.55)
    border.width: 1.4
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    // Announced as one live region.
    Accessible.role: Accessible.StaticText
    Accessible.name: restriction.accessibleLabel

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            spacing: 10
            Text {
                objectName: "restriction-icon"
                text: card.restriction.icon === "warning" ? "\u26A0" : card.restriction.icon === "report" ? "\u2757" : "\u2298"
                color: card.accent
                font.pixelSize: 22
                Accessible.ignored: true
            }
            Label {
                objectName: "restriction-label"
                Layout.fillWidth: true
                text: card.restriction.label
                textFormat: Text.PlainText
                color: card.accent
                font.pixelSize: 16
                font.weight: 800
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        Label {
            objectName: "restriction-reason"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.restriction.reason
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.pixelSize: 15
            font.weight: 700
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Label {
            objectName: "restriction-time"
            Layout.fillWidth: true
            text: card.restriction.timeLine
            textFormat: Text.PlainText
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
            font.weight: 600
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Label {
            objectName: "restriction-blocks"
            Layout.fillWidth: true
            visible: card.restriction.restrictedLine.length > 0
            text: card.restriction.restrictedLine + " Everything else works as usual, and you can still be reached by the people you work with."
            textFormat: Text.PlainText
            color: AppTheme.alpha(AppTheme.onSurface, 0.85)
            font.pixelSize: 13
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
}
