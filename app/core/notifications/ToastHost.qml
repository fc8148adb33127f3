import QtQuick
import QtQuick.Controls
import Zelmor

// The toast layer at the top of the root overlay: one card per visible toast, oldest first,
// centred and at most 480 wide.
Item {
    id: host
    objectName: "toastHost"
    required property AppNotifications service

    anchors.top: parent ? parent.top : undefined
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: parent ? Math.min(480, parent.width) : 480
    height: column.height

    // Icons are named by their callers; every name they use has a glyph here.
    readonly property var glyphs: ({
        "check_circle": "\u2713", "warning": "\u26A0", "error": "!", "info": "i",
        "lock": "\uD83D\uDD12", "person": "\uD83D\uDC64", "podcasts": "\uD83D\uDCE1", "message": "\uD83D\uDCAC",
        "emergency_share": "\uD83C\uDD98", "wifi_off": "\u26A0", "copy": "\u2398",
        "login": "\u2192", "logout": "\u2190", "back_hand": "\u270B", "campaign": "\uD83D\uDCE2",
        "forum": "\uD83D\uDCAC", "chat_bubble": "\uD83D\uDCAC", "person_add": "\uD83D\uDC64",
        "person_off": "\uD83D\uDC64", "schedule": "\u23F1"
    })
    // An icon name without a glyph shows the type's mark, never the name itself.
    function glyphFor(icon, type) {
        if (host.glyphs[icon] !== undefined)
            return host.glyphs[icon]
        return host.glyphs[type] !== undefined ? host.glyphs[type] : host.glyphs["info"]
    }

    Column {
        id: column
        width: parent.width

        Repeater {
            model: host.service.visible

            delegate: Item {
                id: slot
                required property AppToast toast
                readonly property color accent: toast.type === "success" ? "#2FBF71"
                    : toast.type === "warning" ? "#F0A020"
                    : toast.type === "error" ? AppTheme.error : AppTheme.primary
                property real progress: 0
                property bool leaving: false

                objectName: "toast_" + toast.toastId
                width: column.width
                height: (card.implicitHeight + 8) * progress
                opacity: progress
                clip: true

                Component.onCompleted: {
                    entry.start()
                    toast.arm()
                }
                NumberAnimation {
                    id: entry
                    target: slot; property: "progress"; to: 1; duration: 260; easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    id: exit
                    target: slot; property: "progress"; to: 0; duration: 260; easing.type: Easing.InCubic
                    onFinished: host.service.remove(slot.toast.toastId)
                }
                Connections {
                    target: slot.toast
                    function onDismissRequested() {
                        entry.stop()
                        exit.start()
                    }
                }

                Pane {
                    id: card
                    x: 12
                    y: 8 - height / 4 * (1 - slot.progress)
                    width: parent.width - 24
                    padding: 10
                    Material.elevation: 6
                    background: Rectangle {
                        radius: 14
                        color: AppTheme.dialogSurface
                        border.color: AppTheme.border
                        border.width: 1
                    }
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: slot.toast.title.length > 0 ? slot.toast.title + ". " + slot.toast.message : slot.toast.message

                    contentItem: Row {
                        spacing: 10
                        Rectangle {
                            width: 34; height: 34; radius: 17
                            color: AppTheme.alpha(slot.accent, 0.16)
                            Text {
                                objectName: "toastIcon"
                                anchors.centerIn: parent
                                text: host.glyphFor(slot.toast.icon, slot.toast.type)
                                color: slot.accent
                                font.pixelSize: 17
                                font.bold: true
                            }
                        }
                        Column {
                            width: parent.width - 34 - 10 - trailing.width - 10
                            spacing: 2
                            Label {
                                visible: slot.toast.title.length > 0
                                width: parent.width
                                text: slot.toast.title
                                textFormat: Text.PlainText
                                font.bold: true
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: AppTheme.onSurface
                            }
                            Label {
                                objectName: "toastMessage"
                                width: parent.width
                                text: slot.toast.message
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: slot.toast.title.length > 0 ? 4 : 8
                                elide: Text.ElideRight
                                color: AppTheme.onSurface
                            }
                        }
                        Row {
                            id: trailing
                            spacing: 2
                            Label {
                                objectName: "toastRepeat"
                                visible: slot.toast.repeatCount > 1
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\u00D7" + slot.toast.repeatCount
                                color: slot.accent
                                font.bold: true
                                Accessible.name: "happened " + slot.toast.repeatCount + " times"
                            }
                            Button {
                                objectName: "toastAction"
                                visible: slot.toast.actionLabel.length > 0
                                flat: true
                                text: slot.toast.actionLabel
                                onClicked: slot.toast.runAction()
                            }
                            ToolButton {
                                objectName: "toastClose"
                                text: "\u2715"
                                ToolTip.visible: hovered
                                ToolTip.text: "Dismiss"
                                onClicked: slot.toast.dismiss()
                            }
                        }
                    }
                }
            }
        }
    }

}
