import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One entry of the notices page: an operator notice, or a decision about the account.
AppCard {
    id: tile
    property var entry: ({})
    signal opened()
    readonly property bool isNotice: entry.isNotice === true
    readonly property bool unread: isNotice && entry.read === false
    readonly property bool warned: !isNotice && entry.warningColour !== undefined && entry.warningColour !== null
    objectName: "noticeTile-" + (entry.key || "")
    implicitHeight: row.implicitHeight + 24
    color: unread ? (AppTheme.dark ? Qt.rgba(0x1E / 255, 0x34 / 255, 0x28 / 255, 0.86) : AppTheme.alpha(AppTheme.primaryContainer, 0.58))
         : warned ? Qt.tint(AppTheme.card, AppTheme.alpha(entry.warningColour, 0.10))
         : isNotice ? AppTheme.panel : AppTheme.card
    border.width: warned ? 1.4 : 1
    border.color: unread ? AppTheme.alpha(AppTheme.primary, 0.30) : warned ? entry.warningColour : AppTheme.border

    MouseArea {
        anchors.fill: parent
        enabled: tile.isNotice
        onClicked: tile.opened()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 40; height: 40; radius: 20
            color: tile.warned ? AppTheme.alpha(tile.entry.warningColour, 0.18) : AppTheme.alpha(AppTheme.primary, 0.12)
            Label {
                anchors.centerIn: parent
                font.pixelSize: 18
                color: tile.warned ? tile.entry.warningColour : tile.isNotice && !tile.unread ? AppTheme.onSurfaceVariant : AppTheme.primary
                text: tile.isNotice ? (tile.entry.hasLink ? "\uD83D\uDD17" : "\uD83D\uDD14") : tile.warned ? "\u26A0" : "\u263A"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                visible: tile.warned
                text: tile.entry.warningSaid || ""
                font.pixelSize: 11; font.bold: true
                color: tile.warned ? tile.entry.warningColour : AppTheme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: tile.entry.title || ""
                textFormat: Text.PlainText
                font.bold: true
                wrapMode: Text.Wrap
                color: AppTheme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: tile.entry.body || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: tile.isNotice ? 2 : 20
                elide: Text.ElideRight
                color: AppTheme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: tile.isNotice ? (tile.entry.about || "") : (tile.entry.whenAndWho || "")
                textFormat: Text.PlainText
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
            }
        }
        Rectangle {
            visible: tile.unread
            width: 9; height: 9; radius: 4.5
            color: "#D64545"
        }
        Label {
            visible: tile.isNotice
            text: L10n.rightToLeft ? "\u2039" : "\u203A"
            font.pixelSize: 22
            color: AppTheme.onSurfaceVariant
        }
    }
}
