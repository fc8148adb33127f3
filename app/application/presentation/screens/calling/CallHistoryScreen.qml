import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The user's calls, newest first, by day: call a person or a group again, or open a call's details.
Item {
    id: screen
    objectName: "callHistoryScreen"
    property RoutePage page
    property CallHistoryController controller: CallHistoryController {
        objectName: "callHistoryController"
        onCallWanted: (name, userId) => launcher.confirmAndCall(name, userId)
        onGroupCallWanted: (userIds) => launcher.confirmAndStartGroup(userIds)
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: controller.open()
    Component.onDestruction: controller.close()

    function openDetails(index) {
        details.details = controller.details(index)
        details.open()
    }

    Rectangle { anchors.fill: parent; color: AppTheme.pageBackground }
    CallLauncher { id: launcher }
    CallDetailsSheet {
        id: details
        onCallAgain: screen.controller.callAgain(details.details.index)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.preferredHeight: 52
            ToolButton {
                objectName: "call-history-back"
                text: L10n.rightToLeft ? "\u2192" : "\u2190"
                ToolTip.text: qsTr("Back")
                ToolTip.visible: hovered
                onClicked: if (screen.page) AppRouter.pop()
            }
            Label {
                Layout.fillWidth: true
                // Set, so the mirrored layout puts an English title at its start, by the back button.
                horizontalAlignment: Text.AlignLeft
                text: qsTr("Call history")
                font: AppTheme.titleLarge
                color: AppTheme.onSurface
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator {
                objectName: "call-history-loading"
                anchors.centerIn: parent
                running: screen.controller.loading
                visible: running
            }
            ColumnLayout {
                objectName: "call-history-empty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                visible: !screen.controller.loading && screen.controller.entryCount === 0
                spacing: 8
                Label { Layout.alignment: Qt.AlignHCenter; text: "\u{1F4DE}"; font.pixelSize: 44; color: AppTheme.onSurfaceVariant }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("No calls yet")
                    font: AppTheme.titleMedium
                    color: AppTheme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("Calls you make and receive will be listed here.")
                    color: AppTheme.onSurfaceVariant
                }
            }
            ListView {
                id: list
                objectName: "call-history-list"
                anchors.fill: parent
                visible: !screen.controller.loading && screen.controller.entryCount > 0
                clip: true
                model: screen.controller.rowModel
                onContentYChanged: screen.controller.scrolled(contentHeight - height - (contentY - originY))
                onContentHeightChanged: if (visible) screen.controller.scrolled(contentHeight - height - (contentY - originY))
                // Pulling the list down past its top refreshes.
                onDragEnded: if (contentY - originY < -64) screen.controller.refresh()
                footer: Item {
                    width: list.width
                    height: screen.controller.hasMore ? 56 : 0
                    BusyIndicator {
                        objectName: "call-history-more"
                        anchors.centerIn: parent
                        visible: screen.controller.hasMore
                        running: visible
                        width: 28; height: 28
                    }
                }
                delegate: Loader {
                    required property var row
                    width: ListView.view.width
                    sourceComponent: row.heading !== undefined ? headingRow : callRow
                }
            }
        }
    }

    Component {
        id: headingRow
        Label {
            objectName: "call-history-heading"
            leftPadding: 16
            rightPadding: 16
            topPadding: 14
            bottomPadding: 4
            horizontalAlignment: Text.AlignLeft
            text: parent ? parent.row.heading : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: AppTheme.onSurfaceVariant
        }
    }
    Component {
        id: callRow
        ItemDelegate {
            id: tile
            readonly property var row: parent ? parent.row : ({})
            objectName: "call-history-row-" + row.index
            height: 68
            Accessible.name: row.spoken || ""
            onClicked: screen.openDetails(row.index)
            contentItem: RowLayout {
                spacing: 12
                Item {
                    width: 44; height: 44
                    Rectangle {
                        anchors.fill: parent
                        radius: 22
                        visible: tile.row.group === true || tile.row.avatarUrl === ""
                        color: AppTheme.alpha(AppTheme.primary, tile.row.group ? 0.18 : 0.35)
                        Text {
                            anchors.centerIn: parent
                            text: tile.row.group ? "\u{1F465}" : (tile.row.initial || "?")
                            textFormat: Text.PlainText
                            color: AppTheme.onSurface
                            font.pixelSize: tile.row.group ? 20 : 18
                            font.bold: true
                        }
                    }
                    Loader {
                        anchors.fill: parent
                        active: tile.row.group !== true && tile.row.avatarUrl !== ""
                        sourceComponent: PersonPicture { size: 44; address: tile.row.avatarUrl }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: tile.row.title || ""
                        textFormat: Text.PlainText
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: tile.row.titleError ? AppTheme.error : AppTheme.onSurface
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            text: tile.row.glyph || ""
                            color: tile.row.tone === "error" ? AppTheme.error
                                 : tile.row.tone === "primary" ? AppTheme.primary : AppTheme.secondary
                        }
                        Label {
                            objectName: "call-history-summary"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: tile.row.summary || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.onSurfaceVariant
                        }
                    }
                }
                ToolButton {
                    objectName: "call-history-call-again-" + tile.row.index
                    visible: tile.row.canCallBack === true
                    text: tile.row.group ? "\u{1F465}+" : "\u{1F4DE}"
                    ToolTip.text: tile.row.group ? qsTr("Call the group again") : qsTr("Call back")
                    ToolTip.visible: hovered
                    Accessible.name: tile.row.callHint || ""
                    onClicked: screen.controller.callAgain(tile.row.index)
                }
            }
        }
    }
}
