import QtQuick
import QtQuick.Controls
import Zelmor

// The thread's matches further back than it holds, as a dialog on wide windows and a sheet on
// narrow ones. open(rows, onPick): rows are [{id, sender, body, ago}]; a tap closes the modal and
// then hands the picked id to onPick.
AdaptiveModal {
    id: sheet
    objectName: "found-further-back"
    maxWidth: 560
    property var rows: []
    property var onPick: null

    function show(list, pick) {
        rows = list
        onPick = pick
        open()
    }
    onFinished: (value) => {
        if (value !== undefined && sheet.onPick)
            sheet.onPick(value)
    }

    contentComponent: Item {
        width: sheet.width
        implicitHeight: (sheet.parent ? sheet.parent.height : 760) * 0.6
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        SheetHeading {
            id: heading
            y: 10
            width: parent.width
            title: FoundWords.furtherBackHeading(sheet.rows.length)
            onCloseAsked: sheet.close()
        }
        ListView {
            objectName: "found-further-back-list"
            anchors { top: heading.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 8 }
            clip: true
            model: sheet.rows
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "further-back-" + modelData.id
                width: ListView.view.width
                padding: 0
                implicitHeight: words.implicitHeight + 20
                onClicked: sheet.finish(row.modelData.id)
                contentItem: Item {
                    Column {
                        id: words
                        anchors.left: parent.left
                        anchors.leftMargin: 18
                        y: 10
                        width: parent.width - 36 - ago.width
                        spacing: 2
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: row.modelData.sender
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.primary
                            font.pixelSize: 12
                            font.weight: Font.Bold
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignLeft
                            text: row.modelData.body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: AppTheme.onSurface
                            font.pixelSize: 14
                        }
                    }
                    Text {
                        id: ago
                        anchors.right: parent.right
                        anchors.rightMargin: 18
                        y: 12
                        text: row.modelData.ago
                        textFormat: Text.PlainText
                        color: AppTheme.onSurfaceVariant
                        font.pixelSize: 11
                    }
                }
                Rectangle {
                    visible: row.index > 0
                    width: parent.width
                    height: 1
                    color: AppTheme.border
                }
            }
        }
    }
}
