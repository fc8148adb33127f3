import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One person of the People screen: face, name, team and role, last seen, the live channel marks
// and the per-person actions. Every decision about who gets which action is the screen's; this
// row only draws `row` (a map from MembersDirectoryController::rows) and forwards input.
Rectangle {
    id: tile
    required property var row
    property bool picking: false
    signal tapped()
    signal longPressed()
    signal secondaryTapped()
    signal whisperBegin()
    signal whisperEnd()
    signal inviteAsked()
    signal messageAsked()

    objectName: "member-row-" + (row.id || 0)
    implicitHeight: Math.max(64, content.implicitHeight + 20)
    radius: 12
    color: AppTheme.card
    opacity: tile.picking && !tile.row.pickable ? 0.45 : 1

    TapHandler {
        acceptedButtons: Qt.LeftButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: tile.tapped()
        onLongPressed: tile.longPressed()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tile.secondaryTapped()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 12

        MemberAvatar {
            address: tile.row.avatarUrl || ""
            initial: tile.row.initial || "?"
            online: tile.row.online === true
            rank: tile.row.rank !== undefined && tile.row.rank !== null ? tile.row.rank : 0
            teamRank: tile.row.teamRank !== undefined && tile.row.teamRank !== null ? tile.row.teamRank : 0
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            // The name, cut with an ellipsis, and the on-the-channel dot right after it.
            Row {
                id: nameLine
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: "member-name"
                    width: Math.min(implicitWidth, nameLine.width - (here.visible ? 14 : 0))
                    text: tile.row.nameLine || ""
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.onSurface
                }
                Rectangle {
                    id: here
                    objectName: "member-on-channel"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tile.row.onChannel === true
                    width: 8
                    height: 8
                    radius: 4
                    color: "#39D98A"
                    HoverHandler { id: hereHover }
                    ToolTip.visible: hereHover.hovered
                    ToolTip.text: "On the channel right now"
                }
            }
            Label {
                objectName: "member-subtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: tile.row.subtitle || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }
            // Most rows have no marks: their items are made only for a row that shows one.
            Loader {
                Layout.fillWidth: true
                active: !!(tile.row.handUp || tile.row.speaksFirst
                    || (tile.row.here && (tile.row.notHearing || tile.row.noWhispers || (tile.row.linkQuality || "") !== "")))
                visible: active
                sourceComponent: Flow {
                    objectName: "member-marks"
                    spacing: 6
                    WaitingHandMark { visible: tile.row.handUp === true }
                    Rectangle {
                        objectName: "member-speaks-first"
                        visible: tile.row.speaksFirst === true
                        height: 22
                        width: firstRow.implicitWidth + 14
                        radius: 11
                        color: AppTheme.alpha(AppTheme.primary, 0.14)
                        Row {
                            id: firstRow
                            anchors.centerIn: parent
                            spacing: 4
                            Label { text: "\u{1F4E3}\uFE0E"; font.pixelSize: 11; color: AppTheme.primary }
                            Label { text: "Speaks first"; font.pixelSize: 11; font.bold: true; color: AppTheme.primary }
                        }
                        HoverHandler { id: firstHover }
                        ToolTip.visible: firstHover.hovered
                        ToolTip.text: "Takes the channel when two people press at once"
                    }
                    MemberMark {
                        objectName: "member-not-hearing"
                        visible: tile.row.here && tile.row.notHearing === true
                        icon: "\u{1F507}\uFE0E"
                        text: "Not hearing the channel"
                    }
                    MemberMark {
                        objectName: "member-no-whispers"
                        visible: tile.row.here && tile.row.noWhispers === true
                        icon: "\u{1F442}\uFE0E"
                        text: "Not taking whispers"
                    }
                    WeakSignalMark {
                        visible: tile.row.here && (tile.row.linkQuality || "") !== ""
                        quality: tile.row.linkQuality || ""
                    }
                }
            }
        }

        // Picking: one mark for the person.
        Label {
            objectName: "member-pick-mark"
            visible: tile.picking
            text: !tile.row.pickable ? "\u26D4\uFE0E" : tile.row.picked ? "\u2714\uFE0E" : "\u25EF"
            color: tile.row.picked ? AppTheme.primary : AppTheme.onSurfaceVariant
            font.pixelSize: 20
        }

        // Hold to whisper: reacts to the pointer itself; letting go anywhere ends it.
        Rectangle {
            id: whisper
            objectName: "member-whisper"
            visible: !tile.picking && tile.row.canWhisper === true
            readonly property bool active: tile.row.whisperingTo === true
            width: 36
            height: 36
            radius: 18
            color: active ? "#FF6D00" : AppTheme.alpha(AppTheme.primary, 0.14)
            Behavior on color { ColorAnimation { duration: 120 } }
            Accessible.role: Accessible.Button
            Accessible.name: "Hold to whisper to " + (tile.row.name || "")
            Label {
                anchors.centerIn: parent
                text: "\u{1F442}\uFE0E"
                color: whisper.active ? "white" : AppTheme.primary
            }
            MouseArea {
                objectName: "member-whisper-area"
                anchors.fill: parent
                preventStealing: true
                onPressed: tile.whisperBegin()
                onReleased: tile.whisperEnd()
                onCanceled: tile.whisperEnd()
            }
        }
        ToolButton {
            objectName: "member-invite"
            visible: !tile.picking && tile.row.canInvite === true
            text: "\u{1F464}\uFE0E+"
            Accessible.name: "Invite " + (tile.row.name || "") + " to the channel"
            ToolTip.visible: hovered
            ToolTip.text: "Invite to the channel"
            onClicked: tile.inviteAsked()
        }
        ToolButton {
            objectName: "member-message"
            visible: !tile.picking && tile.row.canMessage === true
            text: "\u{1F4AC}\uFE0E"
            Accessible.name: "Message " + (tile.row.name || "")
            ToolTip.visible: hovered
            ToolTip.text: "Message"
            onClicked: tile.messageAsked()
        }
        Label {
            visible: !tile.picking
            text: LayoutMirroring.enabled ? "\u2039" : "\u203A"
            font.pixelSize: 22
            color: AppTheme.onSurfaceVariant
        }
    }
}
