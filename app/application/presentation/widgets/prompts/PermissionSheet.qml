import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// A bottom sheet that explains a device permission, or leads to the system settings after a
// refusal. Dragging it away or a tap outside counts as "not now".
Drawer {
    id: sheet

    required property string title
    required property string body
    required property string confirmLabel
    required property string dismissLabel
    property PromptOutcome outcome
    property bool accepted_: false

    edge: Qt.BottomEdge
    modal: true
    width: parent ? parent.width : 0
    height: Math.min(sheetColumn.implicitHeight + 24, parent ? parent.height * 0.9 : 0)
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    background: Rectangle {
        color: AppTheme.dialogSurface
        radius: 24
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
    }

    function dismiss() { close() }
    onClosed: {
        if (outcome)
            outcome.settle(accepted_)
        destroy()
    }

    ColumnLayout {
        id: sheetColumn
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        anchors.topMargin: 10
        spacing: 12

        Rectangle {
            objectName: "permission-sheet-handle"
            Layout.alignment: Qt.AlignHCenter
            width: 36; height: 4; radius: 2
            color: AppTheme.alpha(AppTheme.onSurfaceVariant, 0.4)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "\u2316"
            color: AppTheme.primary
            font.pixelSize: 36
        }
        Label {
            Layout.fillWidth: true
            text: sheet.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: AppTheme.titleMedium
            color: AppTheme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: sheet.body
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: AppTheme.bodyMedium
            color: AppTheme.alpha(AppTheme.onSurface, 0.7)
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "permission-sheet-confirm"
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 46
            text: sheet.confirmLabel
            highlighted: true
            Material.accent: AppTheme.primary
            onClicked: { sheet.accepted_ = true; sheet.close() }
        }
        Button {
            objectName: "permission-sheet-dismiss"
            Layout.fillWidth: true
            flat: true
            text: sheet.dismissLabel
            onClicked: sheet.close()
        }
    }
}
