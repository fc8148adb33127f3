import QtQuick
import QtQuick.Controls
import Zelmor

// The message menu over a dimmed thread: quick reactions above the card of actions, laid
// against the bubble. Made by MessageMenu::open, which awaits `outcome`.
Item {
    id: layer
    objectName: "message-menu"
    // Set by the opener.
    property QtObject outcome
    property rect bubble
    property bool mine: false
    property var rows: []
    property bool canReact: true
    property var myMarks: []
    property real safeTop: 0
    property real safeBottom: 0
    // The layer's one state.
    property bool expanded: false
    property bool closing: false

    anchors.fill: parent
    z: 1000
    focus: true
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Accessible.role: Accessible.Dialog
    Accessible.name: "What to do with this message"
    Keys.onEscapePressed: close(-1, undefined)
    Component.onCompleted: forceActiveFocus()

    // Hands the answer over once, then fades away and goes.
    function close(action, emoji) {
        if (closing)
            return
        closing = true
        if (emoji !== undefined)
            outcome.react(emoji)
        else
            outcome.choose(action)
        goAway.start()
    }

    Rectangle {
        objectName: "message-menu-barrier"
        anchors.fill: parent
        color: "black"
        opacity: 0.42 * menu.opacity
        Accessible.name: "Close"
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: layer.close(-1, undefined)
        }
    }

    Item {
        id: menu
        objectName: "message-menu-box"
        readonly property size limit: MessageMenuRules.limits(layer.width, layer.height, layer.safeTop, layer.safeBottom)
        readonly property real naturalHeight: (marks.visible ? marks.height + 8 : 0) + (layer.expanded ? 0 : card.implicitHeight)
        width: limit.width
        height: Math.min(limit.height, naturalHeight)
        readonly property point at: MessageMenuRules.place(layer.bubble, layer.mine, Qt.size(width, height),
                                                           Qt.size(layer.width, layer.height), layer.safeTop, layer.safeBottom)
        x: at.x
        y: at.y
        Behavior on height { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        opacity: 0
        scale: 0.92
        transformOrigin: layer.mine ? Item.TopRight : Item.TopLeft
        Component.onCompleted: comeIn.start()
        // Taps inside the menu's box but outside its parts do nothing.
        MouseArea { anchors.fill: parent }

        MessageMarksBar {
            id: marks
            visible: layer.canReact
            width: menu.width
            x: 0
            myMarks: layer.myMarks
            expanded: layer.expanded
            onExpandAsked: layer.expanded = true
            onCollapseAsked: layer.expanded = false
            onPicked: (emoji) => layer.close(-1, emoji)
        }
        Item {
            id: cardSeat
            y: marks.visible ? marks.height + 8 : 0
            width: menu.width
            height: menu.height - y
            MessageMenuCard {
                id: card
                objectName: "the-card"
                rows: layer.rows
                width: Math.min(implicitWidth, parent.width)
                // From the limit, not from the menu's own height, which follows the card.
                maxHeight: menu.limit.height - cardSeat.y
                height: implicitHeight
                // On the bubble's side, in either direction of writing.
                x: layer.mine ? parent.width - width : 0
                opacity: layer.expanded ? 0 : 1
                scale: layer.expanded ? 0.94 : 1
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 220 } }
                Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                onChosen: (action) => layer.close(action, undefined)
            }
            Item { objectName: "marks-open"; visible: layer.expanded; anchors.fill: parent }
        }
    }

    ParallelAnimation {
        id: comeIn
        NumberAnimation { target: menu; property: "opacity"; to: 1; duration: 140; easing.type: Easing.OutCubic }
        NumberAnimation { target: menu; property: "scale"; to: 1; duration: 140; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: goAway
        ParallelAnimation {
            NumberAnimation { target: menu; property: "opacity"; to: 0; duration: 140; easing.type: Easing.InCubic }
            NumberAnimation { target: menu; property: "scale"; to: 0.92; duration: 140; easing.type: Easing.InCubic }
        }
        ScriptAction { script: layer.destroy() }
    }
}
