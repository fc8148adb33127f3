import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The user's own card: picture (inside the rank ring from rank 1), name, handle, about text,
// the operator-review and hidden-picture notes, "Edit profile", the tags, the connection and,
// for a guest, the guest pill.
AppCard {
    id: card
    objectName: "me-user-card"
    required property MeTabController me

    implicitHeight: column.implicitHeight + 36
    radius: 20

    // The own picture; a tap shows the own pictures in the viewer.
    component OwnPicture: MeOwnPicture {
        me: card.me
        size: 66
        TapHandler { onTapped: card.me.lookAtMyPicture() }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 18
        spacing: 8

        Item {
            objectName: "me-picture"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 96
            implicitHeight: card.me.rank >= 1 ? 96 : 74
            Accessible.role: Accessible.Button
            Accessible.name: "Your picture"

            Loader {
                anchors.centerIn: parent
                active: card.me.rank >= 1
                sourceComponent: RankRing {
                    objectName: "me-rank-ring"
                    size: 96
                    rank: card.me.rank
                    teamRank: card.me.teamRank
                    OwnPicture { anchors.centerIn: parent }
                }
            }
            OwnPicture {
                visible: card.me.rank < 1
                anchors.centerIn: parent
            }
            Button {
                objectName: "me-change-picture"
                width: 30; height: 30
                padding: 0
                horizontalPadding: 0
                topInset: 0
                bottomInset: 0
                highlighted: true
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: card.me.rank >= 1 ? 6 : 12
                text: "\u{1F4F7}\uFE0E"
                font.pixelSize: 13
                background: Rectangle { radius: width / 2; color: AppTheme.primary }
                ToolTip.visible: hovered
                ToolTip.text: "Change picture"
                Accessible.name: "Change picture"
                onClicked: card.me.changePicture()
            }
        }

        Label {
            objectName: "me-name"
            Layout.fillWidth: true
            text: card.me.name
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 20
            font.bold: true
            color: AppTheme.onSurface
        }
        UserHandle {
            objectName: "me-handle"
            Layout.alignment: Qt.AlignHCenter
            visible: card.me.handle.length > 0
            handle: card.me.handle
            textSize: 13.5
            copyable: true
        }
        Label {
            objectName: "me-bio"
            Layout.fillWidth: true
            visible: card.me.bio.length > 0
            text: card.me.bio
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: AppTheme.onSurfaceVariant
        }
        Label {
            objectName: "me-review-note"
            Layout.fillWidth: true
            visible: card.me.reviewNote.length > 0
            text: "\u23F3 " + card.me.reviewNote
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        Label {
            objectName: "me-picture-hidden"
            Layout.fillWidth: true
            visible: card.me.pictureHidden
            text: "\u{1F512}\uFE0E Only you can see your picture"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        Button {
            objectName: "me-edit-about"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "\u270E  Edit profile"
            onClicked: card.me.editProfile()
        }
        Flow {
            objectName: "me-tags"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? implicitHeight : 0
            visible: card.me.roleLabel.length > 0 || card.me.teamLabel.length > 0 || card.me.rank > 0
            spacing: 6
            // Centred: the row's free room split on both sides.
            leftPadding: Math.max(0, (width - tagsWidth) / 2)
            readonly property real tagsWidth: {
                let sum = 0, n = 0
                for (let i = 0; i < children.length; ++i)
                    if (children[i].visible) { sum += children[i].implicitWidth; ++n }
                return Math.min(width, sum + Math.max(0, n - 1) * spacing)
            }
            MePill {
                objectName: "me-role-tag"
                visible: card.me.roleLabel.length > 0
                text: card.me.roleLabel
            }
            MePill {
                objectName: "me-team-tag"
                visible: card.me.teamLabel.length > 0
                icon: "\u{1F465}\uFE0E"
                text: card.me.teamLabel
            }
            RankBadge {
                objectName: "me-rank-badge"
                visible: card.me.rank > 0
                rank: Math.max(1, card.me.rank)
            }
            RankBadge {
                objectName: "me-team-rank-badge"
                visible: card.me.rank > 0 && card.me.teamRank > 0
                rank: Math.max(1, card.me.teamRank)
                label: "Team"
            }
        }
        Label {
            objectName: "me-connection"
            Layout.fillWidth: true
            visible: card.me.connectionLabel.length > 0
            text: card.me.connectionLabel
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 13
            color: AppTheme.onSurfaceVariant
        }
        MePill {
            objectName: "me-guest-pill"
            Layout.alignment: Qt.AlignHCenter
            visible: !card.me.loggedIn
            faded: true
            text: L10n.text("ptt.guest", L10n.revision)
        }
    }
}
