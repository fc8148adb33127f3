import QtQuick
import QtQuick.Controls
import Zelmor

// Who received and read one of the user's messages. It loads once per showing; the answer
// (null when it could not be had) is kept only while the sheet is still shown.
AdaptiveModal {
    id: sheet
    objectName: "message-info-sheet"
    maxWidth: 520
    // function(done): loads and calls done(info) or done(null).
    property var load: function(done) { throw new Error("the message information sheet was given nothing to load") }
    property var info: null
    property bool loading: true
    property int showing: 0

    onAboutToShow: {
        info = null
        loading = true
        const mine = ++showing
        load(function(answer) {
            if (mine !== sheet.showing || !sheet.visible)
                return
            sheet.info = answer || null
            sheet.loading = false
        })
    }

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
                ChatGlyph { anchors.verticalCenter: parent.verticalCenter; name: "double-check"; size: 18; color: AppTheme.primary }
                Text {
                    objectName: "message-info-heading"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Message info"
                    color: AppTheme.onSurface
                    font.pixelSize: 17
                    font.weight: Font.ExtraBold
                }
            }
            Item {
                visible: sheet.loading
                width: parent.width
                height: 92
                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: parent.visible }
            }
            Text {
                objectName: "message-info-failed"
                visible: !sheet.loading && sheet.info === null
                width: parent.width
                padding: 24
                horizontalAlignment: Text.AlignHCenter
                text: "Could not load message info."
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 14
            }
            Row {
                visible: sheet.info !== null
                x: 18
                height: 46
                spacing: 10
                StatChip {
                    objectName: "message-info-read"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "double-check"
                    label: sheet.info ? "Read " + sheet.info.readTotal + "/" + sheet.info.recipientsTotal : ""
                    colour: AppTheme.primary
                }
                StatChip {
                    objectName: "message-info-received"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "check"
                    label: sheet.info ? "Received " + sheet.info.deliveredTotal + "/" + sheet.info.recipientsTotal : ""
                    colour: AppTheme.onSurfaceVariant
                }
            }
            Text {
                objectName: "message-info-nobody"
                visible: sheet.info !== null && sheet.info.recipients.length === 0
                width: parent.width
                padding: 24
                horizontalAlignment: Text.AlignHCenter
                text: "No recipients."
                color: AppTheme.onSurfaceVariant
                font.pixelSize: 14
            }
            ListView {
                id: list
                objectName: "message-info-people"
                visible: count > 0
                width: parent.width
                height: Math.min(contentHeight, (sheet.parent ? sheet.parent.height * 0.7 : 600) - 140)
                interactive: contentHeight > height
                clip: true
                model: sheet.info ? sheet.info.recipients : []
                delegate: Item {
                    id: line
                    required property var modelData
                    readonly property string stage: modelData.read ? "read" : modelData.delivered ? "received" : "waiting"
                    objectName: "message-info-person"
                    width: list.width
                    height: 58
                    MiniAvatar {
                        id: face
                        anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
                        width: 38
                        height: 38
                        name: line.modelData.name
                        address: line.modelData.picture || ""
                    }
                    Column {
                        anchors { left: face.right; leftMargin: 12; right: mark.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        Text {
                            width: parent.width
                            text: line.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.onSurface
                            font.pixelSize: 15
                            font.bold: true
                        }
                        Text {
                            objectName: "message-info-when"
                            width: parent.width
                            text: line.stage === "read" ? "Read " + line.modelData.readAgo
                                : line.stage === "received" ? "Received " + line.modelData.deliveredAgo : "Not delivered yet"
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.onSurfaceVariant
                            font.pixelSize: 12
                        }
                    }
                    ChatGlyph {
                        id: mark
                        anchors { right: parent.right; rightMargin: 18; verticalCenter: parent.verticalCenter }
                        name: line.stage === "read" ? "double-check" : line.stage === "received" ? "check" : "clock"
                        size: 16
                        color: line.stage === "read" ? AppTheme.primary : AppTheme.onSurfaceVariant
                    }
                }
            }
            Item { width: 1; height: 12 }
        }
    }
}
