import QtQuick
import QtQuick.Controls
import Zelmor

// Picks the colleague whose card goes out: the people the user may write to, searched by name
// or by handle. `picked` for each tap; the host closes.
Item {
    id: panel
    // (done) => ...: calls done with [{userId, displayName, handle}].
    property var loadPeople
    property var people: []
    property bool loading: true
    property string query: ""
    readonly property var shown: AttachmentRules.peopleShown(people, query)
    signal picked(var person)
    signal searchTapped()

    Component.onCompleted: {
        if (typeof loadPeople !== "function")
            throw new Error("PickAPersonPanel needs loadPeople")
        loadPeople((answer) => { panel.people = answer || []; panel.loading = false })
    }

    InlineSearchField {
        id: search
        objectName: "attach-contact-search"
        x: 12
        y: 8
        width: parent.width - 24
        height: 40
        hintText: "Search by name or ID"
        onChanged: (text) => panel.query = text
        TapHandler { onTapped: panel.searchTapped(); gesturePolicy: TapHandler.DragThreshold; grabPermissions: PointerHandler.ApprovesTakeOverByAnything }
        onFocusedChanged: if (focused) panel.searchTapped()
    }
    Item {
        id: rest
        anchors { top: search.bottom; topMargin: 6; left: parent.left; right: parent.right; bottom: parent.bottom }
        BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; running: panel.loading; visible: panel.loading }
        Text {
            objectName: "attach-contact-nobody"
            visible: !panel.loading && panel.shown.length === 0
            anchors.fill: parent
            anchors.margins: 24
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: panel.query.trim() !== "" ? "Nobody by that name or ID." : "Nobody to send a card for."
            color: AppTheme.onSurfaceVariant
        }
        ListView {
            id: list
            objectName: "attach-contact-list"
            visible: !panel.loading && panel.shown.length > 0
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            model: panel.shown
            footer: Item { width: 1; height: 12 }
            delegate: AbstractButton {
                id: row
                required property var modelData
                objectName: "attach-person-" + modelData.userId
                width: list.width
                height: 56
                Accessible.name: modelData.displayName
                onClicked: panel.picked(modelData)
                background: Rectangle { color: row.hovered ? AppTheme.alpha(AppTheme.onSurface, 0.05) : "transparent" }
                contentItem: Item {
                    ChatGlyph { id: face; anchors.left: parent.left; anchors.leftMargin: 18; anchors.verticalCenter: parent.verticalCenter; name: "contact"; size: 22; color: AppTheme.onSurfaceVariant }
                    Column {
                        anchors { left: face.right; leftMargin: 14; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        Text {
                            width: parent.width
                            // Set, so that a right-to-left layout puts a Latin name beside its icon.
                            horizontalAlignment: Text.AlignLeft
                            text: row.modelData.displayName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.onSurface
                            font.pixelSize: 15
                        }
                        UserHandle { handle: row.modelData.handle; textSize: 12; copyable: false }
                    }
                }
            }
        }
    }
}
