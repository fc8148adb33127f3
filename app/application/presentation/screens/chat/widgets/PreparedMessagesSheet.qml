import QtQuick
import QtQuick.Controls
import Zelmor

// All prepared messages, searchable above 8; choosing one closes the sheet first, then picks it.
AdaptiveModal {
    id: sheet
    objectName: "prepared-messages-sheet"
    property var messages: []
    property string query: ""
    signal chosen(var message)
    maxWidth: 520

    readonly property var shown: PreparedMessagesRules.search(messages, query)
    onAboutToShow: query = ""
    onFinished: (value) => { if (value !== undefined) chosen(value) }

    contentComponent: Component {
        Column {
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: sheet.width
            SheetGrabHandle {}
            Row {
                x: 18
                height: 44
                spacing: 8
                Text { anchors.verticalCenter: parent.verticalCenter; text: "\u26A1"; color: AppTheme.primary; font.pixelSize: 20 }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Prepared messages"
                    color: AppTheme.onSurface
                    font.pixelSize: 16
                    font.weight: Font.Black
                }
            }
            InlineSearchField {
                objectName: "prepared-search"
                visible: sheet.messages.length > 8
                x: 12
                width: parent.width - 24
                height: visible ? 40 : 0
                hintText: "Search"
                onChanged: (text) => sheet.query = text
            }
            Item { width: 1; height: 8 }
            ListView {
                id: list
                objectName: "prepared-rows"
                visible: count > 0
                x: 12
                width: parent.width - 24
                height: Math.min(contentHeight, Math.max(120, (sheet.parent ? sheet.parent.height * 0.9 : 600) - 140))
                interactive: contentHeight > height
                clip: true
                spacing: 3
                model: sheet.shown
                delegate: AbstractButton {
                    id: rowCard
                    required property var modelData
                    objectName: "prepared-row"
                    width: list.width
                    height: words.implicitHeight + 24
                    Accessible.name: modelData.text
                    background: Rectangle { radius: 14; color: AppTheme.alpha(AppTheme.surfaceContainerHighest, 0.4) }
                    contentItem: Item {
                        Column {
                            id: words
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 28 - 18 - 10
                            spacing: 2
                            Text {
                                width: parent.width
                                text: rowCard.modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: AppTheme.onSurface
                                font.pointSize: 14.5 * 0.75
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "prepared-from-operator"
                                visible: !!rowCard.modelData.operator
                                text: "From your operator"
                                color: AppTheme.onSurfaceVariant
                                font.pointSize: 11.5 * 0.75
                            }
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u27A4"
                            color: AppTheme.primary
                            font.pixelSize: 18
                        }
                    }
                    onClicked: sheet.finish(modelData)
                }
            }
            Text {
                objectName: "prepared-nothing"
                visible: sheet.shown.length === 0
                x: 12
                width: parent.width - 24
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: "Nothing matches \"" + sheet.query.trim() + "\"."
                color: AppTheme.onSurfaceVariant
                font: AppTheme.bodyMedium
            }
            Item { width: 1; height: 18 }
        }
    }
}
