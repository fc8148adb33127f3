import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The accounts signed in on this device: a list when there are two or more (the active one with
// a check mark, the others with a remove button and a tap that switches), then "Add account".
ColumnLayout {
    id: section
    objectName: "me-accounts"
    required property MeTabController me
    // A row's remove button: the tab asks first.
    signal removeAsked(string accountId)

    spacing: 8
    visible: !me.accountsLoading

    Label {
        objectName: "me-accounts-title"
        visible: section.me.accounts.length > 0
        text: "Accounts"
        font.bold: true
        font.pixelSize: 15
        color: AppTheme.onSurface
        Layout.topMargin: 6
    }

    Repeater {
        model: section.me.accounts
        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "me-account-row-" + index
            readonly property bool active: modelData.active
            Layout.fillWidth: true
            implicitHeight: 64
            padding: 10
            // The active account's row does nothing when tapped.
            onClicked: if (!active) section.me.switchAccount(modelData.id)
            background: Rectangle {
                radius: 14
                color: row.active ? AppTheme.alpha(AppTheme.primary, 0.10) : AppTheme.alpha(AppTheme.onSurface, 0.04)
            }
            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 20
                    color: row.active ? AppTheme.primary : AppTheme.alpha(AppTheme.primary, 0.35)
                    Label {
                        anchors.centerIn: parent
                        text: row.modelData.initial
                        textFormat: Text.PlainText
                        font.bold: true
                        color: AppTheme.onPrimary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.bold: true
                        color: AppTheme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: row.modelData.email.length > 0
                        text: row.modelData.email
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                    Label {
                        objectName: "me-account-connection"
                        Layout.fillWidth: true
                        text: row.modelData.connection
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: AppTheme.primary
                    }
                }
                Label {
                    visible: row.active
                    text: "\u2713"
                    font.pixelSize: 20
                    font.bold: true
                    color: AppTheme.primary
                }
                ToolButton {
                    objectName: "me-account-remove-" + row.index
                    visible: !row.active
                    text: "\u2715"
                    ToolTip.visible: hovered
                    ToolTip.text: "Remove"
                    Accessible.name: "Remove"
                    onClicked: section.removeAsked(row.modelData.id)
                }
            }
        }
    }

    ItemDelegate {
        objectName: "me-add-account"
        Layout.fillWidth: true
        implicitHeight: 52
        padding: 12
        onClicked: section.me.addAccount()
        background: Rectangle {
            radius: 14
            color: AppTheme.alpha(AppTheme.primary, 0.07)
        }
        contentItem: RowLayout {
            spacing: 12
            Label {
                text: "\u{1F464}\uFE0E+"
                font.pixelSize: 17
                color: AppTheme.primary
            }
            Label {
                Layout.fillWidth: true
                text: "Add account"
                font.bold: true
                color: AppTheme.primary
            }
        }
    }
}
