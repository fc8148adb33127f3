import QtQuick
import QtQuick.Controls
import Zelmor

// "In your conversations": the messages a search everywhere found, grouped by conversation, the
// search text marked in each shown body. `sections` is FoundSections::sections of the hits;
// a row hands its message id to `opened`.
ListView {
    id: section
    objectName: "found-elsewhere"
    property var sections: []
    property bool running: false
    readonly property int total: {
        let n = 0
        for (const s of sections)
            n += s.count
        return n
    }
    // One entry per conversation heading and per hit, so only the rows in view are made: a
    // search that found 500 messages draws a window's worth of them.
    readonly property var entries: {
        const out = []
        for (const s of sections) {
            out.push({ heading: true, scope: s.scope, title: s.title, count: s.count })
            for (const r of s.rows)
                out.push(Object.assign({ heading: false }, r))
        }
        return out
    }
    signal opened(var messageId)
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    implicitHeight: contentHeight
    clip: true
    model: entries
    header: Column {
        width: section.width
        Item {
            width: section.width
            height: 32
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    text: "In your conversations"
                    color: AppTheme.onSurfaceVariant
                    font.pixelSize: 12
                    font.weight: Font.ExtraBold
                }
                BusyIndicator {
                    objectName: "found-elsewhere-running"
                    visible: section.running
                    running: visible
                    width: 12
                    height: 12
                    padding: 0
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                objectName: "found-elsewhere-count"
                visible: !section.running && section.total > 0
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: FoundWords.countText(section.total)
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 12
            }
        }
        Text {
            objectName: "found-elsewhere-nothing"
            visible: !section.running && section.total === 0
            leftPadding: 16
            rightPadding: 16
            width: section.width
            height: visible ? implicitHeight + 12 : 0
            text: "Nothing said in a conversation matches that."
            wrapMode: Text.Wrap
            color: AppTheme.onSurfaceVariant
            font.pixelSize: 13
        }
    }
    delegate: Item {
        id: entry
        required property var modelData
        width: section.width
        height: modelData.heading ? headingLoader.height : rowLoader.height
        Loader {
            id: headingLoader
            width: entry.width
            active: entry.modelData.heading
            sourceComponent: Component {
                // Which conversation: the scope's icon, the title and, past one hit, their number.
                Item {
                    width: entry.width
                    height: 30
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        width: parent.width - 32
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        ChatGlyph {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 16
                            color: AppTheme.primary
                            name: ({ "channel": "broadcast", "private": "person", "team": "group", "branch": "building", "group": "forum" })[entry.modelData.scope] || "forum"
                        }
                        Text {
                            objectName: "found-elsewhere-title"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - 60)
                            text: entry.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.primary
                            font.pixelSize: 13
                            font.weight: Font.ExtraBold
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: entry.modelData.count > 1
                            text: "(" + entry.modelData.count + ")"
                            color: AppTheme.onSurfaceVariant
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
        Loader {
            id: rowLoader
            width: entry.width
            active: !entry.modelData.heading
            sourceComponent: Component {
                ItemDelegate {
                    id: found
                    readonly property var modelData: entry.modelData
                    objectName: "found-" + modelData.id
                    width: entry.width
                    padding: 0
                    implicitHeight: Math.max(38, lines.implicitHeight) + 16
                    onClicked: section.opened(found.modelData.id)
                    contentItem: Item {
                        Rectangle {
                            id: square
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 38
                            height: 38
                            radius: 12
                            color: AppTheme.alpha(AppTheme.panel, AppTheme.dark ? 0.38 : 0.86)
                            ChatGlyph {
                                anchors.centerIn: parent
                                size: 18
                                color: AppTheme.onSurfaceVariant
                                name: found.modelData.hasWords ? "quote" : "paperclip"
                            }
                        }
                        Column {
                            id: lines
                            anchors.left: square.right
                            anchors.leftMargin: 12
                            anchors.right: arrow.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                objectName: "found-words"
                                width: parent.width
                                // Every piece is escaped before it is marked up.
                                text: FoundWords.markedText(found.modelData.pieces, AppTheme.primary)
                                textFormat: Text.RichText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: AppTheme.onSurface
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                text: found.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: AppTheme.onSurfaceVariant
                                font.pixelSize: 12
                            }
                        }
                        ChatGlyph {
                            id: arrow
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            size: 16
                            color: AppTheme.onSurfaceVariant
                            name: "arrow-ne"
                        }
                    }
                }
            }
        }
    }
}
