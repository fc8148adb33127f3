import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// "Privacy & Security": who sees the own picture, and the people this user blocked.
SettingsScaffold {
    id: privacyPage
    objectName: "settingsPrivacyPage"
    property RoutePage page
    title: "Privacy & Security"
    SettingsTheme { id: look }
    SettingsPrivacyState { id: privacy }
    Component.onCompleted: privacy.load()

    component SmallHeading: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        font.pixelSize: 11
        font.weight: Font.ExtraBold
        font.letterSpacing: L10n.rightToLeft ? 0 : 0.8
        color: AppTheme.onSurfaceVariant
        horizontalAlignment: Text.AlignLeft
    }

    Flickable {
        objectName: "privacyList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            y: 8
            width: parent.width
            spacing: 8

            SmallHeading { text: "YOUR PICTURE" }
            AppCard {
                id: pictureTile
                objectName: "picturePrivacyTile"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                implicitHeight: pictureRow.implicitHeight + 20
                Accessible.role: Accessible.Button
                Accessible.name: "Picture privacy, " + privacy.pictureLabel
                TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: privacySheet.open() }
                RowLayout {
                    id: pictureRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 12
                    Label { text: "\u{1F6E1}"; font.pixelSize: 18; color: AppTheme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "Picture privacy"; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft }
                        Label { objectName: "picturePrivacyLabel"; text: privacy.pictureLabel; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
                    }
                    Label { text: LayoutMirroring.enabled ? "\u2039" : "\u203A"; font.pixelSize: 22; color: AppTheme.onSurfaceVariant }
                }
            }

            Item { implicitHeight: 8 }
            SmallHeading { text: "BLOCKED USERS" }
            BusyIndicator {
                objectName: "blockedLoading"
                visible: privacy.loading
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            AppCard {
                objectName: privacy.readFailed ? "blockedReadFailed" : "blockedEmpty"
                visible: !privacy.loading && privacy.blocked.length === 0
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                implicitHeight: emptyColumn.implicitHeight + 32
                ColumnLayout {
                    id: emptyColumn
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 6
                    Label { Layout.alignment: Qt.AlignHCenter; text: privacy.readFailed ? "\u26A0" : "\u{1F6E1}"; font.pixelSize: 26; color: AppTheme.onSurfaceVariant }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: privacy.readFailed ? "The blocked list could not be read" : "No blocked users"
                        font: look.titleStyle
                        color: look.textPrimary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: privacy.readFailed ? "Check the connection and try again." : "People you block will appear here."
                        font: look.captionStyle
                        color: look.textSecondary
                    }
                    Button {
                        objectName: "blockedTryAgain"
                        visible: privacy.readFailed
                        Layout.alignment: Qt.AlignHCenter
                        text: "Try again"
                        onClicked: privacy.load()
                    }
                }
            }
            Repeater {
                model: privacy.loading ? [] : privacy.blocked
                AppCard {
                    id: blockedRow
                    required property var modelData
                    objectName: "blockedRow-" + modelData.userId
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    implicitHeight: 64
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        Rectangle {
                            width: 40; height: 40; radius: 20
                            color: AppTheme.alpha(AppTheme.primary, 0.16)
                            Label { objectName: "blockedInitial"; anchors.centerIn: parent; text: blockedRow.modelData.initial; textFormat: Text.PlainText; color: AppTheme.primary; font.bold: true; font.pixelSize: 16 }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: blockedRow.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: look.titleStyle
                            color: look.textPrimary
                            horizontalAlignment: Text.AlignLeft
                        }
                        Button {
                            objectName: "unblockButton"
                            enabled: !blockedRow.modelData.busy
                            text: blockedRow.modelData.busy ? "" : "Unblock"
                            flat: false
                            Accessible.name: "Unblock"
                            onClicked: privacy.unblock(blockedRow.modelData.userId)
                            BusyIndicator {
                                objectName: "unblockRing"
                                anchors.centerIn: parent
                                visible: blockedRow.modelData.busy
                                running: visible
                                width: 22; height: 22
                            }
                        }
                    }
                }
            }
        }
    }

    AvatarPrivacySheet {
        id: privacySheet
        onFinished: function(value) {
            if (typeof value === "string" && value !== "")
                privacy.choosePicturePrivacy(value)
        }
    }
}
