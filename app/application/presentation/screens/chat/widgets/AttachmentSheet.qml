import QtQuick
import QtQuick.Controls
import Zelmor

// What to attach: the chosen choice's content over a row of choices. A dialog at most 520 wide
// and 560 high on windows 600 or more wide; below that a sheet dragged between 0.34 and the full
// height (opening at 0.55). It sends nothing itself: `picked` follows the closing with the
// answer {choice, file, place, card}; a dismissal answers nothing.
Popup {
    id: sheet
    objectName: "attach-sheet"
    property var offer: ({ choices: [], galleryLine: "", canSendLive: false })
    // (done) => ...: calls done with [{userId, displayName, handle}].
    property var loadPeople
    property string chosen: ""
    // The draggable sheet's share of the height.
    property real size: 0.55
    property var answer
    readonly property bool asDialog: parent ? Responsive.of(parent.width, parent.height).width >= 600 : false
    readonly property real corner: asDialog ? 24 : 26 * Math.max(0, Math.min(1, (1 - size) / 0.45))
    signal picked(var answer)

    function ask(what) {
        offer = what
        answer = undefined
        size = 0.55
        chosen = offer.choices.length > 0 ? offer.choices[0].name : ""
        open()
        if (chosen === "location")
            Qt.callLater(grow)
    }
    function pick(what) {
        answer = what
        close()
    }
    function choose(name) {
        if (name === chosen)
            return
        chosen = name
        if (name === "location")
            grow()
    }
    // The dialog keeps its size.
    function grow() {
        if (!asDialog && visible && size <= 0.98)
            growing.restart()
    }
    function accentOf(name) {
        for (const c of offer.choices)
            if (c.name === name)
                return c.accent
        return AppTheme.primary
    }

    NumberAnimation { id: growing; target: sheet; property: "size"; to: 1; duration: 240; easing.type: Easing.OutCubic }
    onClosed: { growing.stop(); if (answer !== undefined) picked(answer) }

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.28) }
    width: asDialog ? Math.min(520, parent.width - 48) : parent.width
    height: asDialog ? Math.min(560, parent.height - 48) : parent.height * size
    x: (parent.width - width) / 2
    y: asDialog ? (parent.height - height) / 2 : parent.height - height

    background: Rectangle {
        objectName: "attach-sheet-ground"
        color: AppTheme.panelColorOf(AppTheme.dark, 0.96, 0.99)
        radius: sheet.corner
        Rectangle {
            // Square bottom corners for the sheet.
            visible: !sheet.asDialog
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
        Rectangle { visible: !sheet.asDialog; width: parent.width; height: 1; color: AppTheme.border }
    }

    contentItem: Item {
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        Item {
            id: top
            objectName: "attach-grab"
            width: parent.width
            height: sheet.asDialog ? 8 : 22
            Rectangle {
                visible: !sheet.asDialog
                objectName: "attach-grab-handle"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
                width: 40; height: 4; radius: 2
                color: AppTheme.alpha(AppTheme.onSurfaceVariant, 0.35)
            }
            DragHandler {
                id: drag
                enabled: !sheet.asDialog
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real from: 0.55
                onActiveChanged: {
                    if (active) {
                        growing.stop()
                        from = sheet.size
                        return
                    }
                    // Snaps to the nearest of the rest points.
                    let best = 0.34
                    for (const s of [0.34, 0.55, 1])
                        if (Math.abs(s - sheet.size) < Math.abs(best - sheet.size))
                            best = s
                    sheet.size = best
                }
                onTranslationChanged: if (active && sheet.parent)
                    sheet.size = Math.max(0.34, Math.min(1, from - translation.y / sheet.parent.height))
            }
        }
        Loader {
            id: body
            objectName: "attach-body-" + sheet.chosen
            anchors { top: top.bottom; left: parent.left; right: parent.right; bottom: foot.top }
            active: sheet.visible && sheet.chosen !== ""
            sourceComponent: sheet.chosen === "gallery" ? galleryBody : sheet.chosen === "file" ? fileBody
                           : sheet.chosen === "location" ? placeBody : sheet.chosen === "contact" ? contactBody : null
        }
        Rectangle { anchors.bottom: foot.top; width: parent.width; height: 1; color: AppTheme.border }
        ListView {
            id: foot
            objectName: "attach-foot"
            anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
            width: Math.min(parent.width, contentWidth)
            height: 68
            orientation: ListView.Horizontal
            spacing: 2
            interactive: contentWidth > parent.width
            model: sheet.offer.choices
            delegate: AbstractButton {
                id: choice
                required property var modelData
                readonly property bool selected: sheet.chosen === modelData.name
                readonly property color tint: selected ? modelData.accent : AppTheme.onSurfaceVariant
                objectName: "attach-" + modelData.name
                width: 74
                height: 68
                Accessible.name: modelData.label
                Accessible.role: Accessible.Button
                Accessible.checked: selected
                onClicked: sheet.choose(modelData.name)
                contentItem: Column {
                    spacing: 4
                    topPadding: 8
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 52; height: 30; radius: 15
                        color: choice.selected ? AppTheme.alpha(choice.modelData.accent, 0.16) : "transparent"
                        Behavior on color { ColorAnimation { duration: 160 } }
                        ChatGlyph { anchors.centerIn: parent; name: choice.modelData.name; size: 22; color: choice.tint }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: choice.modelData.label
                        color: choice.tint
                        font.pointSize: 11.5 * 0.75
                        font.weight: choice.selected ? Font.ExtraBold : Font.DemiBold
                        elide: Text.ElideRight
                    }
                }
                background: Item {}
            }
        }
    }

    Component {
        id: galleryBody
        Flickable {
            contentHeight: Math.max(height, card.height + 32)
            boundsBehavior: Flickable.DragOverBounds
            AbstractButton {
                id: card
                objectName: "attach-panel-gallery"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32
                height: 190
                Accessible.name: title.text
                onClicked: sheet.pick({ choice: "gallery" })
                background: Rectangle { radius: 16; color: "transparent"; border.color: AppTheme.border }
                contentItem: Column {
                    spacing: 10
                    topPadding: 28
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 52; height: 52; radius: 26
                        color: AppTheme.alpha(sheet.accentOf("gallery"), 0.16)
                        ChatGlyph { anchors.centerIn: parent; name: "gallery"; size: 24; color: sheet.accentOf("gallery") }
                    }
                    Text {
                        id: title
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Open gallery"
                        color: AppTheme.onSurface
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                    }
                    Text {
                        objectName: "attach-gallery-line"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: card.width - 32
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: sheet.offer.galleryLine
                        color: AppTheme.onSurfaceVariant
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
    Component {
        id: fileBody
        FilesToAttach { onPicked: (file) => sheet.pick({ choice: "file", file: file }) }
    }
    Component {
        id: placeBody
        SendAPlaceSheet {
            bare: true
            mayShareLive: sheet.offer.canSendLive
            onPicked: (place) => sheet.pick({ choice: "location", place: place })
        }
    }
    Component {
        id: contactBody
        PickAPersonPanel {
            loadPeople: sheet.loadPeople
            onPicked: (person) => sheet.pick({ choice: "contact", card: person })
            onSearchTapped: sheet.grow()
        }
    }
}
