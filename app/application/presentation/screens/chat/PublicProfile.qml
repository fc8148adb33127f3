import QtQuick
import QtQuick.Controls
import Zelmor

// Opens a member's profile: a dialog over a dark barrier on windows 600 wide or more, a full
// page below. open(userId, avatarUrl, callAction, messageAction); `finished` follows its close.
Popup {
    id: opener
    objectName: "public-profile"
    readonly property bool asDialog: parent ? Responsive.of(parent.width, parent.height).width >= 600 : false
    property var userId: 0
    property string avatarUrl: ""
    property var callAction: null
    property var messageAction: null
    signal finished()

    function open(userId, avatarUrl, callAction, messageAction) {
        opener.userId = userId
        opener.avatarUrl = avatarUrl || ""
        opener.callAction = typeof callAction === "function" ? callAction : null
        opener.messageAction = typeof messageAction === "function" ? messageAction : null
        visible = true
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | (asDialog ? Popup.CloseOnPressOutside : 0)
    width: asDialog ? Math.min(440, parent.width - 48) : parent.width
    height: asDialog ? Math.min(content.item ? content.item.implicitHeight : 300, parent.height * 0.86, parent.height - 48) : parent.height
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2
    background: Item {}
    Overlay.modal: Rectangle { color: opener.asDialog ? Qt.rgba(0, 0, 0, 0.62) : "transparent" }
    onClosed: finished()

    contentItem: Loader {
        id: content
        active: opener.visible
        sourceComponent: PublicProfilePage {
            userId: opener.userId
            avatarUrl: opener.avatarUrl
            callAction: opener.callAction
            messageAction: opener.messageAction
            asDialog: opener.asDialog
            onCloseWanted: opener.close()
        }
    }
}
