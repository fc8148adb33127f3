import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The operator's notices and the decisions about the account, newest first, and the way to the
// list of what the user can do.
Page {
    id: page
    objectName: "noticesListPage"
    property bool canGoBack: AppRouter.depth > 1
    signal back()
    signal openFeatures()
    onBack: AppRouter.pop()
    onOpenFeatures: AppRouter.push("notices_features")
    background: Rectangle { color: AppTheme.pageBackground }

    NoticesPageController { id: controller }

    header: Item {
        implicitHeight: pageHeader.implicitHeight
        AppSectionHeader {
            id: pageHeader
            x: 12
            width: parent.width - 24
            title: L10n.text("notices.title", L10n.revision)
            onBack: page.canGoBack ? function() { page.back() } : null
        }
    }

    BusyIndicator {
        objectName: "noticesLoading"
        anchors.centerIn: parent
        running: controller.loading
        visible: controller.loading
    }

    ListView {
        id: list
        objectName: "noticesList"
        visible: !controller.loading
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 720)
        topMargin: 12
        bottomMargin: 12
        spacing: 10
        model: controller.entries
        header: Item {
            width: list.width
            height: controller.entries.length === 0 ? emptyView.implicitHeight + 24 : 0
            visible: controller.entries.length === 0
            ColumnLayout {
                id: emptyView
                objectName: "emptyNoticesPlaceholder"
                anchors.centerIn: parent
                spacing: 10
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 72; height: 72; radius: 36
                    color: AppTheme.alpha(AppTheme.primary, 0.12)
                    Label { anchors.centerIn: parent; text: "\uD83D\uDD15"; font.pixelSize: 30 }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.text("notices.emptyTitle", L10n.revision)
                    font: AppTheme.titleLarge
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.text("notices.emptyText", L10n.revision)
                    color: AppTheme.onSurfaceVariant
                }
            }
        }
        delegate: NoticeEntryTile {
            width: list.width - 24
            x: 12
            entry: modelData
            onOpened: noticePanel.show(modelData)
        }
        footer: ItemDelegate {
            objectName: "notices-what-you-can-do"
            width: list.width - 24
            x: 12
            height: 56
            onClicked: page.openFeatures()
            contentItem: RowLayout {
                spacing: 12
                Label { text: "\u2699"; font.pixelSize: 20; color: AppTheme.primary }
                Label {
                    Layout.fillWidth: true
                    text: L10n.text("notices.whatYouCanDo", L10n.revision)
                    font: AppTheme.bodyLarge
                }
                Label { text: L10n.rightToLeft ? "\u2039" : "\u203A"; font.pixelSize: 22; color: AppTheme.onSurfaceVariant }
            }
        }
    }

    // One notice, opened from its tile.
    Popup {
        id: noticePanel
        objectName: "noticePanel"
        property var entry: ({})
        function show(e) { entry = e; open() }
        anchors.centerIn: parent
        width: Math.min(page.width - 32, 400)
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: AppTheme.dialogSurface; radius: 16 }
        contentItem: ColumnLayout {
            spacing: 12
            ToolButton {
                objectName: "noticePanelClose"
                Layout.alignment: Qt.AlignRight
                text: "\u2715"
                onClicked: noticePanel.close()
            }
            Label {
                Layout.fillWidth: true
                text: noticePanel.entry.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: AppTheme.titleLarge
            }
            Label {
                Layout.fillWidth: true
                text: noticePanel.entry.body || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.onSurface
            }
            Label {
                objectName: "noticePanelLinkText"
                Layout.fillWidth: true
                visible: (noticePanel.entry.linkText || "") !== ""
                text: noticePanel.entry.linkText || ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                color: AppTheme.onSurfaceVariant
            }
            Button {
                objectName: "noticePanelMarkRead"
                Layout.fillWidth: true
                visible: noticePanel.entry.isNotice === true && noticePanel.entry.read === false
                text: L10n.text("notices.markAsRead", L10n.revision)
                onClicked: { controller.markRead(noticePanel.entry.noticeId); noticePanel.close() }
            }
            Button {
                objectName: "noticePanelOpenLink"
                Layout.fillWidth: true
                flat: true
                visible: (noticePanel.entry.link || "") !== ""
                text: "\uD83D\uDD17 " + L10n.text("notices.openLink", L10n.revision)
                onClicked: controller.openLink(noticePanel.entry.link)
            }
        }
    }
}
