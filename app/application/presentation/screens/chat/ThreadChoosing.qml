import QtQuick
import QtQuick.Controls
import Zelmor

// What the thread lays over itself for its message actions: the two bars while messages are
// chosen, the dialog before deleting, the forward and person sheets and the information sheet.
// It fills the thread and lets every touch through but its own.
Item {
    id: layer
    objectName: "thread-choosing"
    required property var port
    property real topInset: 0
    readonly property bool choosing: port.choosing === true
    anchors.fill: parent
    z: 3

    Connections {
        target: layer.port
        ignoreUnknownSignals: true
        function onDeleteAsked(question) { deleting.question = question; deleting.open() }
        function onForwardAsked(sheet) { forwarding.sheet = sheet; forwarding.open() }
        function onInfoWanted(id) { info.messageId = id; info.open() }
    }

    ChoosingBar {
        y: layer.topInset
        width: parent.width
        height: implicitHeight
        visible: layer.choosing
        count: layer.choosing ? layer.port.chosenIds.length : 0
        offers: layer.choosing ? layer.port.chosenOffers : ({})
        onStopAsked: layer.port.stopChoosing()
        onCopyAsked: layer.port.copyChosen()
        onDeleteAsked: layer.port.deleteChosen()
        onMoreAsked: (button, context) => layer.port.moreAboutChosen(button, context)
    }
    ChosenActionsBar {
        anchors.bottom: parent.bottom
        width: parent.width
        height: implicitHeight
        visible: layer.choosing && !empty
        offers: layer.choosing ? layer.port.chosenOffers : ({})
        onReplyAsked: layer.port.replyToChosen()
        onForwardAsked: layer.port.forwardChosen()
    }
    // The dialog and sheets take the keyboard while open, so Escape closes them.
    DeleteMessagesDialog {
        id: deleting
        focus: true
        onAnswered: (go, bothWays) => layer.port.answerDelete(go, bothWays)
    }
    ForwardSheet {
        id: forwarding
        focus: true
        pickPerson: (done) => { person.done = done; person.open() }
        onFinished: (target) => layer.port.forwardTo(target || ({}))
    }
    PickPersonSheet {
        id: person
        focus: true
        property var done: null
        loadPeople: (answer) => layer.port.loadPeople(answer)
        onFinished: (picked) => { const d = person.done; person.done = null; if (d) d(picked) }
    }
    MessageInfoSheet {
        id: info
        focus: true
        property var messageId: 0
        load: (done) => layer.port.messageInfo(info.messageId, done)
    }
}
