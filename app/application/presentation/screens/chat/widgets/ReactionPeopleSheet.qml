import QtQuick
import QtQuick.Controls
import Zelmor

// Who reacted to a message, each with the emoji they chose. It asks `load` once per showing;
// the answer (null on failure) is kept only while the sheet is still shown.
AdaptiveModal {
    id: sheet
    objectName: "reaction-people-sheet"
    // function(done): loads and calls done(list) or done(null) on failure.
    property var load: function(done) { throw new Error("the sheet of who reacted was given nothing to load") }
    property var pictureFor: function(id, hasAvatar) { return "" }
    property real safeBottom: 0
    signal personChosen(var id, string name)

    property var people: null
    property bool failed: false
    property int showing: 0

    onAboutToShow: {
        people = null
        failed = false
        const mine = ++showing
        load(function(list) {
            if (mine !== sheet.showing || !sheet.visible)
                return
            sheet.failed = list === null || list === undefined
            sheet.people = sheet.failed ? [] : list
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
                Text { anchors.verticalCenter: parent.verticalCenter; text: "\u263A"; color: AppTheme.primary; font.pixelSize: 20 }
                Text {
                    objectName: "reactions-heading"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.people && sheet.people.length ? "Reactions \u00B7 " + sheet.people.length : "Reactions"
                    color: AppTheme.onSurface
                    font.pointSize: 16 * 0.75
                    font.weight: Font.ExtraBold
                }
            }
            Rectangle { width: parent.width; height: 1; color: AppTheme.border }
            Item {
                visible: sheet.people === null
                width: parent.width
                height: 34 + 24 + 34
                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: parent.visible }
            }
            Text {
                objectName: "reactions-empty"
                visible: sheet.people !== null && sheet.people.length === 0
                width: parent.width
                padding: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.failed ? "That could not be loaded just now." : "Nobody has marked this yet."
                color: AppTheme.onSurfaceVariant
                font: AppTheme.bodyMedium
            }
            ListView {
                id: list
                objectName: "reaction-people"
                visible: count > 0
                width: parent.width
                height: Math.min(contentHeight, 420)
                interactive: contentHeight > height
                clip: true
                model: sheet.people || []
                delegate: ItemDelegate {
                    id: line
                    required property var modelData
                    readonly property string shownName: String(modelData.name || "").trim() || "Member"
                    objectName: "reaction-person"
                    width: list.width
                    height: 56
                    onClicked: sheet.personChosen(modelData.id, shownName)
                    contentItem: Item {
                        ReactionFace {
                            id: face
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            anchors.leftMargin: 6
                            diameter: 38
                            person: line.modelData
                            address: sheet.pictureFor(line.modelData.id, line.modelData.hasAvatar) || ""
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: face.right
                            anchors.leftMargin: 12
                            anchors.right: mark.left
                            anchors.rightMargin: 12
                            text: line.shownName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.onSurface
                            font.pointSize: 15 * 0.75
                            font.weight: Font.DemiBold
                        }
                        Text {
                            id: mark
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.right: parent.right
                            anchors.rightMargin: 6
                            text: line.modelData.emoji || ""
                            textFormat: Text.PlainText
                            font.pointSize: 20 * 0.75
                        }
                    }
                }
            }
            Item { width: 1; height: 10 + sheet.safeBottom }
        }
    }
}
