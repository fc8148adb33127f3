import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

ColumnLayout {
    id: section
    spacing: 6
    SettingsTheme { id: look }
    PreparedMessagesSectionState {
        id: prepared
        onAdded: field.clear()
    }

    function addMine() {
        prepared.addMine(field.text)
    }

    component Heading: Label {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        font.pixelSize: 11
        font.weight: Font.ExtraBold
        font.letterSpacing: L10n.rightToLeft ? 0 : 0.8
        color: AppTheme.onSurfaceVariant
        horizontalAlignment: Text.AlignLeft
    }
    component Caption: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        wrapMode: Text.Wrap
        font: look.captionStyle
        color: look.textSecondary
        horizontalAlignment: Text.AlignLeft
    }

    TinySwitchTile {
        objectName: "preparedOnTile"
        Layout.fillWidth: true
        title: "Prepared messages"
        subtitle: "A row of sentences above the text field, sent with one tap."
        value: prepared.on
        onToggled: function(on) { prepared.setOn(on) }
    }
    ColumnLayout {
        objectName: "preparedBody"
        visible: prepared.on
        Layout.fillWidth: true
        spacing: 6

        Heading { text: "WHERE THEY APPEAR" }
        TinySwitchTile {
            objectName: "preparedPrivateTile"
            Layout.fillWidth: true
            title: "One-to-one conversations"
            subtitle: "When you are writing to one person."
            value: prepared.inPrivate
            onToggled: function(on) { prepared.setInPrivate(on) }
        }
        TinySwitchTile {
            objectName: "preparedGroupsTile"
            Layout.fillWidth: true
            title: "Group conversations"
            subtitle: "A channel, your team, and the branch."
            value: prepared.inGroups
            onToggled: function(on) { prepared.setInGroups(on) }
        }
        Caption {
            objectName: "preparedNowhereWarning"
            visible: !prepared.inPrivate && !prepared.inGroups
            text: "With both of these off nothing is shown anywhere. Turn one on, or use the switch at the top."
            color: AppTheme.error
        }

        Heading { text: "FROM YOUR OPERATOR" }
        Caption {
            objectName: "operatorCaption"
            text: prepared.operatorTexts.length === 0
                ? "Your operator has not set any yet. When they do, they appear here and in every conversation straight away."
                : "Everybody on your branch has these, and they are always shown first. Only your operator can change them."
        }
        Repeater {
            model: prepared.operatorTexts
            RowLayout {
                id: operatorRow
                required property string modelData
                required property int index
                objectName: "operatorRow-" + index
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 10
                Label { text: (operatorRow.index + 1) + "."; font: look.captionStyle; color: look.textSecondary }
                Label {
                    Layout.fillWidth: true
                    text: operatorRow.modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: look.textPrimary
                    horizontalAlignment: Text.AlignLeft
                }
                Label { text: "\u{1F512}"; font.pixelSize: 12; color: look.textSecondary }
            }
        }
        Caption {
            objectName: "operatorCount"
            visible: text !== ""
            text: prepared.operatorCount
        }

        Heading { text: "YOUR OWN" }
        TinySwitchTile {
            objectName: "preparedMineTile"
            Layout.fillWidth: true
            title: "Show mine as well"
            subtitle: "They appear after the ones your operator set."
            value: prepared.mineToo
            onToggled: function(on) { prepared.setMineToo(on) }
        }
        ColumnLayout {
            objectName: "preparedMine"
            visible: prepared.mineToo
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: prepared.mine
                RowLayout {
                    id: mineRow
                    required property string modelData
                    required property int index
                    objectName: "mineRow-" + index
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 8
                    spacing: 2
                    Label {
                        objectName: "mineText"
                        Layout.fillWidth: true
                        text: mineRow.modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: look.textPrimary
                        horizontalAlignment: Text.AlignLeft
                    }
                    ToolButton {
                        objectName: "mineUp"
                        text: "\u2191"
                        enabled: mineRow.index > 0
                        Accessible.name: "Move up"
                        ToolTip.text: "Move up"
                        ToolTip.visible: hovered
                        onClicked: prepared.moveMine(mineRow.index, mineRow.index - 1)
                    }
                    ToolButton {
                        objectName: "mineDown"
                        text: "\u2193"
                        enabled: mineRow.index < prepared.mine.length - 1
                        Accessible.name: "Move down"
                        ToolTip.text: "Move down"
                        ToolTip.visible: hovered
                        onClicked: prepared.moveMine(mineRow.index, mineRow.index + 1)
                    }
                    ToolButton {
                        objectName: "mineRemove"
                        text: "\u2715"
                        palette.buttonText: AppTheme.error
                        Accessible.name: "Remove"
                        ToolTip.text: "Remove"
                        ToolTip.visible: hovered
                        onClicked: prepared.removeMine(mineRow.index)
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                TextField {
                    id: field
                    objectName: "mineField"
                    Layout.fillWidth: true
                    enabled: !prepared.full
                    maximumLength: 160
                    placeholderText: prepared.full ? "That is as many of your own as you can keep" : "Add a sentence you send often"
                    onAccepted: section.addMine()
                }
                Button {
                    objectName: "mineAdd"
                    text: "Add"
                    highlighted: true
                    enabled: !prepared.full
                    onClicked: section.addMine()
                }
            }
            Caption { objectName: "mineCount"; text: prepared.mineCount }
        }
    }
}
