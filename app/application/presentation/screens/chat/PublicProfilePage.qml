import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Another member: picture with presence and rank ring, name, handle, about, presence, rank
// badges, "Message", "Call" and "Block"/"Unblock" (or why not), and the profile rows. A tap on
// the picture opens their pictures in the viewer.
Rectangle {
    id: page
    objectName: "public-profile-page"
    property var userId: 0
    property string avatarUrl: ""
    property var messageAction: null
    property var callAction: null
    property bool asDialog: false
    signal closeWanted()

    readonly property PublicProfilePageController controller: PublicProfilePageController {
        userId: page.userId
        avatarUrl: page.avatarUrl
        hasMessage: typeof page.messageAction === "function"
        hasCall: typeof page.callAction === "function"
        onScreen: page.visible
        onPicturesReady: (addresses, title, subtitle) => viewer.open(addresses, title, subtitle, 0)
    }
    readonly property var card: controller.card

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    color: asDialog ? AppTheme.dialogSurface : AppTheme.pageBackground
    radius: asDialog ? 24 : 0
    implicitHeight: header.height + bodyHeight + 16
    readonly property real bodyHeight: controller.loading ? 220 : controller.failed ? 260 : profile.implicitHeight

    Component.onCompleted: controller.start()

    RowLayout {
        id: header
        objectName: "public-profile-header"
        x: 8
        y: 8
        width: parent.width - 16
        height: 48
        ToolButton {
            objectName: "public-profile-close"
            text: page.asDialog ? "\u2715" : (L10n.rightToLeft ? "\u2192" : "\u2190")
            ToolTip.text: page.asDialog ? qsTr("Close") : qsTr("Back")
            ToolTip.visible: hovered
            onClicked: page.closeWanted()
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Profile")
            font.pixelSize: 18
            font.weight: Font.Black
            color: AppTheme.onSurface
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "public-profile-loading"
            visible: page.controller.loading
            running: visible
            anchors.horizontalCenter: parent.horizontalCenter
            y: 110 - height / 2
        }
        CenteredNote {
            objectName: "public-profile-failed"
            visible: page.controller.failed && !page.controller.loading
            anchors.fill: parent
            icon: "search-off"
            title: qsTr("Profile unavailable")
            message: qsTr("This profile could not be loaded, or the account is gone.")
        }

        Flickable {
            anchors.fill: parent
            visible: !page.controller.loading && !page.controller.failed
            contentHeight: profile.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            AdaptiveContentBox {
                width: parent.width
                height: profile.implicitHeight
                ColumnLayout {
                    id: profile
                    objectName: "public-profile-body"
                    width: parent.width
                    spacing: 10

                    Item { Layout.preferredHeight: 4 }
                    // The picture: one button, its pictures open in the viewer.
                    Item {
                        objectName: "public-profile-picture"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 104
                        Layout.preferredHeight: 104
                        Accessible.role: Accessible.Button
                        Accessible.name: (page.card.displayName || "") + ", picture"
                        FaceWithPresence {
                            size: 104
                            online: page.card.online === true
                            Loader {
                                anchors.fill: parent
                                sourceComponent: (page.card.rank || 0) >= 1 ? ringed : plain
                            }
                        }
                        Component {
                            id: plain
                            PrivateAvatar { name: page.card.displayName || ""; avatarUrl: page.controller.pictureAddress; online: false; radius: 48; userId: 0 }
                        }
                        Component {
                            id: ringed
                            RankRing {
                                size: 104
                                rank: page.card.rank || 1
                                teamRank: page.card.teamRank || 0
                                PrivateAvatar { anchors.centerIn: parent; name: page.card.displayName || ""; avatarUrl: page.controller.pictureAddress; online: false; radius: 48; userId: 0 }
                            }
                        }
                        TapHandler { onTapped: page.controller.lookAtTheirPicture() }
                    }
                    Label {
                        objectName: "public-profile-name"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.card.displayName || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 22
                        font.weight: Font.Black
                        color: AppTheme.onSurface
                    }
                    UserHandle {
                        objectName: "public-profile-handle"
                        visible: (page.card.handle || "").length > 0
                        Layout.alignment: Qt.AlignHCenter
                        handle: page.card.handle || ""
                        textSize: 13.5
                        copyable: true
                    }
                    Label {
                        objectName: "public-profile-bio"
                        visible: text.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        horizontalAlignment: Text.AlignHCenter
                        text: page.card.bio || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.onSurfaceVariant
                    }
                    // The presence chip.
                    Rectangle {
                        objectName: "public-profile-presence"
                        Layout.alignment: Qt.AlignHCenter
                        readonly property bool online: page.card.online === true
                        implicitWidth: presenceWords.implicitWidth + 20
                        implicitHeight: presenceWords.implicitHeight + 8
                        radius: height / 2
                        color: online ? AppTheme.alpha("#39D98A", 0.16) : AppTheme.alpha(AppTheme.onSurfaceVariant, 0.1)
                        Label {
                            id: presenceWords
                            anchors.centerIn: parent
                            text: page.card.presence || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.bold: true
                            color: parent.online ? "#2FB574" : AppTheme.onSurfaceVariant
                        }
                    }
                    Row {
                        objectName: "public-profile-badges"
                        visible: (page.card.rank || 0) > 0
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 6
                        RankBadge { rank: page.card.rank || 1 }
                        RankBadge { visible: (page.card.teamRank || 0) > 0; rank: page.card.teamRank || 1; label: "Team" }
                    }
                    // The actions.
                    RowLayout {
                        objectName: "public-profile-actions"
                        visible: page.controller.offersMessage || page.controller.offersCall
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        spacing: 10
                        Button {
                            objectName: "public-profile-message"
                            visible: page.controller.offersMessage
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "\uD83D\uDCAC " + qsTr("Message")
                            highlighted: true
                            onClicked: { const act = page.messageAction; page.closeWanted(); act() }
                        }
                        Button {
                            objectName: "public-profile-call"
                            visible: page.controller.offersCall
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: "\uD83D\uDCDE " + qsTr("Call")
                            flat: true
                            onClicked: { const act = page.callAction; page.closeWanted(); act() }
                        }
                    }
                    Button {
                        objectName: "public-profile-block"
                        visible: page.controller.offersBlock
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        enabled: !page.controller.busy
                        flat: true
                        text: page.controller.busy ? "" : page.controller.blocked ? "\u2795 " + qsTr("Unblock") : "\u26D4 " + qsTr("Block")
                        ink: page.controller.blocked ? AppTheme.primary : AppTheme.error
                        BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: page.controller.busy; visible: running }
                        onClicked: page.controller.toggleBlock()
                    }
                    Rectangle {
                        objectName: "public-profile-refusal"
                        visible: page.controller.refusal.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        implicitHeight: refusalWords.implicitHeight + 20
                        radius: 12
                        color: AppTheme.alpha(AppTheme.onSurfaceVariant, 0.08)
                        Label {
                            id: refusalWords
                            x: 12
                            y: 10
                            width: parent.width - 24
                            text: "\u2139 " + page.controller.refusal
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                    // The profile rows.
                    Repeater {
                        model: page.controller.rows
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "public-profile-row"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            implicitHeight: 44
                            radius: 12
                            color: AppTheme.alpha(AppTheme.surfaceContainerHighest, 0.6)
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 12
                                spacing: 10
                                ChatGlyph { name: modelData.icon; size: 18; color: AppTheme.primary }
                                Label { text: modelData.label; color: AppTheme.onSurfaceVariant }
                                Item { Layout.fillWidth: true }
                                Label {
                                    Layout.maximumWidth: parent.width / 2
                                    text: modelData.value
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    horizontalAlignment: Text.AlignRight
                                    color: AppTheme.onSurface
                                }
                            }
                        }
                    }
                    Item { Layout.preferredHeight: 12 }
                }
            }
        }
    }

    PictureViewer { id: viewer }
}
