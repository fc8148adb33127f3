import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// "Phone Buttons": a chip for no key and one for each phone key on offer. The other action's key
// carries its tag and cannot be chosen.
ColumnLayout {
    id: group
    property HotkeySectionState section
    spacing: 8
    SettingsTheme { id: look }

    component ChoiceChip: AbstractButton {
        id: chip
        property bool selected: false
        signal chosen(bool selected)
        implicitHeight: 34
        implicitWidth: chipRow.implicitWidth + 24
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checked: selected
        onClicked: chip.chosen(!chip.selected)
        background: Rectangle {
            radius: 8
            color: chip.selected ? AppTheme.alpha(AppTheme.primary, 0.18) : "transparent"
            border.width: 1
            border.color: chip.selected ? AppTheme.alpha(AppTheme.primary, 0.6) : look.fieldBorder
            opacity: chip.enabled ? 1 : 0.55
        }
        contentItem: Item {
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 6
                Label { visible: chip.selected; text: "\u2713"; color: AppTheme.primary; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: chip.text
                    textFormat: Text.PlainText
                    font: look.captionStyle
                    color: chip.enabled ? look.textPrimary : look.textSecondary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Label {
        Layout.fillWidth: true
        text: "Phone Buttons"
        font: look.titleStyle
        color: look.textPrimary
        horizontalAlignment: Text.AlignLeft
    }
    Flow {
        objectName: "phoneKeyChips"
        Layout.fillWidth: true
        spacing: 8
        ChoiceChip {
            objectName: "keyChip-none"
            text: "None"
            selected: group.section ? !group.section.hasKey : true
            onChosen: function(selected) { group.section.chooseNone(selected) }
        }
        Repeater {
            model: group.section ? group.section.chips : []
            ChoiceChip {
                required property var modelData
                objectName: "keyChip-" + modelData.code
                text: modelData.label
                selected: modelData.selected
                enabled: !modelData.taken
                onChosen: function(selected) { group.section.chooseKey(modelData.code, selected) }
            }
        }
    }
}
