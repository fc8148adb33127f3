import QtQuick
import QtQuick.Controls
import Zelmor

// The one line of the voice strip: play/pause, who said it and when, the speed chip (when the
// line is at least 280 wide) and the close button. Drives the one voice player.
Item {
    id: line
    objectName: "voice-line"
    // Given by the thread top bar (goes to the message); none on the player bar.
    property var tapAction: null
    readonly property VoicePlayback player: VoicePlayback
    implicitHeight: 44
    height: implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: player.who + ", voice message, " + player.clockOf(player.position) + " of " + player.clockOf(player.whole)

    // Taps on the bar are its own: without the grab the bubble beneath would take them too.
    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; enabled: line.tapAction !== null; onTapped: line.tapAction(line.player.currentId) }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        spacing: 6
        // Play/pause: a spinner while loading.
        Item {
            id: playPause
            objectName: "voice-bar-play"
            width: 32
            height: 32
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: line.player.playing ? "Pause" : "Play"
            Rectangle { anchors.fill: parent; radius: 16; color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.14) }
            BusyIndicator { anchors.fill: parent; running: line.player.loading; visible: running }
            PlayPauseGlyph {
                anchors.centerIn: parent
                visible: !line.player.loading
                pause: line.player.playing
                color: AppTheme.primary
                size: 12
            }
            TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: line.player.toggle() }
        }
        Text {
            id: whoAndWhen
            objectName: "voice-bar-who"
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - 12 - playPause.width - 6 - (chip.visible ? chip.width + 6 : 0) - close.width - 6
            elide: Text.ElideRight
            textFormat: Text.StyledText
            // The name comes from outside: escaped before it is styled.
            text: "<b>" + line.escaped(line.player.who) + "</b> <font color=\"" + AppTheme.onSurfaceVariant + "\">"
                  + line.player.whenSaid + "</font>"
            color: AppTheme.onSurface
            font.pixelSize: 14
        }
        Rectangle {
            id: chip
            objectName: "voice-bar-speed"
            visible: line.width >= 280
            anchors.verticalCenter: parent.verticalCenter
            width: speedText.implicitWidth + 14
            height: 24
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: AppTheme.outline
            Accessible.role: Accessible.Button
            Accessible.name: "Playing speed"
            Text { id: speedText; anchors.centerIn: parent; text: line.player.speedText; color: AppTheme.onSurface; font.pixelSize: 12; font.bold: true }
            TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: speedMenu.popup(chip, 0, 0) }
        }
        Item {
            id: close
            objectName: "voice-bar-close"
            width: 32
            height: 32
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "Stop playing"
            Text { anchors.centerIn: parent; text: "\u2715"; color: AppTheme.onSurfaceVariant; font.pixelSize: 15 }
            TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: line.player.close() }
        }
    }

    function escaped(s) { return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }

    // One row per speed: the speed in use in the primary colour with a bold name.
    Menu {
        id: speedMenu
        objectName: "voice-speed-menu"
        Repeater {
            model: ThreadTopRules.speeds()
            MenuItem {
                required property var modelData
                readonly property bool inUse: Math.abs(modelData.speed - line.player.speed) < 0.001
                objectName: "voice-speed-" + modelData.label
                height: 42
                contentItem: Row {
                    spacing: 10
                    Text { width: 44; text: modelData.label; font.weight: Font.ExtraBold; color: inUse ? AppTheme.primary : AppTheme.onSurface; verticalAlignment: Text.AlignVCenter; height: 42 }
                    Text { text: modelData.name; font.bold: inUse; color: inUse ? AppTheme.primary : AppTheme.onSurface; verticalAlignment: Text.AlignVCenter; height: 42 }
                }
                onTriggered: line.player.setSpeed(modelData.speed)
            }
        }
    }
}
