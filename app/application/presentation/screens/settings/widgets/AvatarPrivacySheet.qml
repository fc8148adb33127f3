import QtQuick
import QtQuick.Controls
import Zelmor

// "Who can see your picture": four choices, the stored one marked; a tap answers with its value
// (the marked one too). It sends nothing itself.
AdaptiveModal {
    id: sheet
    objectName: "avatarPrivacySheet"
    maxWidth: 420

    contentComponent: Component {
        Column {
            id: body
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: sheet.width
            topPadding: 4
            bottomPadding: 20
            spacing: 8
            AvatarPrivacyChoices { id: choices }
            SheetGrabHandle {}
            Text {
                x: 20
                width: body.width - 40
                text: "Who can see your picture"
                color: AppTheme.onSurface
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                horizontalAlignment: Text.AlignLeft
            }
            Repeater {
                model: choices.rows
                AbstractButton {
                    id: row
                    required property var modelData
                    readonly property bool marked: modelData.value === choices.current
                    objectName: "privacyChoice-" + modelData.value
                    x: 16
                    width: body.width - 32
                    height: words.implicitHeight + 22
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.title + ". " + modelData.subtitle
                    Accessible.checked: marked
                    onClicked: sheet.finish(modelData.value)
                    background: Rectangle {
                        radius: 14
                        color: row.marked ? AppTheme.alpha(AppTheme.primary, 0.14) : AppTheme.alpha(AppTheme.onSurface, 0.04)
                        border.width: row.marked ? 1.4 : 0
                        border.color: AppTheme.alpha(AppTheme.primary, 0.55)
                    }
                    contentItem: Item {
                        Label {
                            id: mark
                            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                            text: row.modelData.mark
                            font.pixelSize: 20
                        }
                        Column {
                            id: words
                            anchors { left: mark.right; leftMargin: 12; right: check.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            Text { width: parent.width; text: row.modelData.title; color: AppTheme.onSurface; font.pixelSize: 15; font.weight: row.marked ? Font.ExtraBold : Font.DemiBold; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
                            Text { width: parent.width; text: row.modelData.subtitle; color: AppTheme.onSurfaceVariant; font.pixelSize: 12; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignLeft }
                        }
                        Label {
                            id: check
                            objectName: "privacyChoiceMarked"
                            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                            visible: row.marked
                            width: visible ? implicitWidth : 0
                            text: "\u2713"
                            color: AppTheme.primary
                            font.pixelSize: 18
                            font.bold: true
                        }
                    }
                }
            }
        }
    }
}
