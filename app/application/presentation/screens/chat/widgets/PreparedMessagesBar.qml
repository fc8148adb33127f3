import QtQuick
import QtQuick.Controls
import Zelmor

// The row of prepared messages above the composer: one tap sends a ready-made text. The first
// six are pills; "More (n)" opens the sheet of all of them.
Item {
    id: bar
    objectName: "prepared-messages-bar"
    // [{text, operator}], already merged.
    property var messages: []
    // `enabled` (the item's own) is false while a send runs or a pause lasts: every pill is
    // drawn at half strength and deaf.
    signal pick(var message)

    readonly property var parts: PreparedMessagesRules.split(messages)
    visible: messages.length > 0
    implicitHeight: visible ? 36 + 6 : 0
    height: implicitHeight

    component Chip: AbstractButton {
        id: chip
        property string label
        property bool isMore: false
        property int count: 0
        height: 36
        leftPadding: isMore ? 12 : 14
        rightPadding: isMore ? 12 : 14
        opacity: enabled ? 1 : 0.5
        Accessible.name: isMore ? "More (" + count + ")" : label
        background: Rectangle {
            radius: height / 2
            color: chip.isMore ? AppTheme.alpha(AppTheme.primary, 0.16) : AppTheme.alpha(AppTheme.surfaceContainerHighest, 0.5)
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: AppTheme.alpha(AppTheme.onSurface, chip.pressed ? 0.1 : 0)
                Behavior on color { ColorAnimation { duration: 200 } }
            }
        }
        contentItem: Row {
            spacing: 5
            Text {
                visible: chip.isMore
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2026"
                color: AppTheme.primary
                font.pixelSize: 17
                font.weight: Font.Black
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 190)
                text: chip.isMore ? "More (" + chip.count + ")" : chip.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: chip.isMore ? AppTheme.primary : AppTheme.alpha(AppTheme.onSurface, 0.88)
                font.pixelSize: 13
                font.weight: chip.isMore ? Font.Black : Font.DemiBold
            }
        }
    }

    ListView {
        id: row
        objectName: "prepared-row-list"
        x: 12
        width: bar.width - 24
        height: 36
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        LayoutMirroring.enabled: L10n.rightToLeft
        model: bar.parts.first
        delegate: Chip {
            required property var modelData
            objectName: "prepared-pill"
            label: modelData.text
            onClicked: bar.pick(modelData)
        }
        footer: Item {
            width: more.visible ? more.width + 6 : 0
            height: 36
            Chip {
                id: more
                objectName: "prepared-more"
                x: 6
                visible: bar.parts.rest.length > 0
                isMore: true
                count: bar.parts.rest.length
                onClicked: bar.showPreparedMessagesSheet()
            }
        }
    }

    function showPreparedMessagesSheet() {
        sheet.messages = bar.messages
        sheet.open()
    }
    PreparedMessagesSheet {
        id: sheet
        onChosen: (message) => bar.pick(message)
    }
}
