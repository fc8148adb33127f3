import QtQuick
import QtQuick.Controls
import Zelmor

// The call's status line in a pill whose tone follows the mood.
Rectangle {
    id: chip
    objectName: "call-status-chip"
    property string text
    // "waiting", "live", "trouble" or "over".
    property string mood: "waiting"
    property CallPalette callPalette
    property bool compact: false

    readonly property color tone: mood === "waiting" ? "#F5C451" : mood === "live" ? callPalette.accent
                                : mood === "trouble" ? callPalette.red : callPalette.mutedText

    implicitWidth: row.implicitWidth + (compact ? 16 : 24)
    implicitHeight: row.implicitHeight + (compact ? 6 : 10)
    radius: height / 2
    color: AppTheme.alpha(tone, 0.14)
    border.color: AppTheme.alpha(tone, 0.32)
    Behavior on color { ColorAnimation { duration: 220 } }

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width - (chip.compact ? 16 : 24))
        spacing: 6
        BusyIndicator {
            objectName: "call-status-progress"
            visible: chip.mood === "waiting"
            width: chip.compact ? 10 : 13
            height: width
            anchors.verticalCenter: parent.verticalCenter
            running: visible
            Material.accent: chip.tone
            padding: 0
        }
        Text {
            objectName: "call-status-no-signal"
            visible: chip.mood === "trouble"
            text: "\u26A0"
            color: chip.tone
            font.pixelSize: chip.compact ? 12 : 15
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "call-status-text"
            text: chip.text
            textFormat: Text.PlainText
            color: chip.tone
            font.pixelSize: chip.compact ? 11 : 15
            font.weight: Font.Bold
            font.letterSpacing: 0.3
            elide: Text.ElideRight
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
