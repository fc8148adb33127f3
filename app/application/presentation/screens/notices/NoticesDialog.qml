import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The due notices one after another. A must-read notice has no close control, and Escape does
// nothing on it.
Rectangle {
    id: dialog
    objectName: "noticesDialog"
    required property NoticesDialogController controller
    signal closed()
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: AppTheme.dialogSurface
    focus: true
    Keys.onEscapePressed: if (controller.backPressed()) dialog.closed()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: L10n.text("notices.announcements", L10n.revision)
                font.bold: true; font.pixelSize: 18
                color: AppTheme.onSurface
            }
            ToolButton {
                objectName: "noticesDialogClose"
                visible: dialog.controller.closable
                text: "\u2715"
                onClicked: if (dialog.controller.closePressed()) dialog.closed()
            }
        }
        Label {
            objectName: "noticesDialogTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.controller.title
            font.pixelSize: 20; font.bold: true
            color: AppTheme.primary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.controller.description
            color: AppTheme.alpha(AppTheme.onSurface, 0.8)
        }
        Label {
            objectName: "noticesDialogLinkText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: dialog.controller.linkText !== ""
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            text: dialog.controller.linkText
            color: AppTheme.onSurfaceVariant
        }
        Button {
            objectName: "noticesDialogOpenLink"
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.controller.hasLink
            flat: true
            text: "\uD83D\uDD17 " + L10n.text("notices.openLink", L10n.revision)
            onClicked: dialog.controller.openLink()
        }
        Button {
            objectName: "noticesDialogMain"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            highlighted: true
            text: L10n.text(dialog.controller.mainLabelKey, L10n.revision)
            onClicked: if (dialog.controller.mainPressed()) dialog.closed()
        }
        Label {
            objectName: "noticesDialogFootnote"
            Layout.fillWidth: true
            visible: !dialog.controller.closable
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: AppTheme.bodySmall
            text: L10n.text("notices.staysUntilRunsOut", L10n.revision)
            color: AppTheme.alpha(AppTheme.onSurface, 0.55)
        }
    }
}
