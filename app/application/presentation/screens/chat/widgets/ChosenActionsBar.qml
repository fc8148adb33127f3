import QtQuick
import QtQuick.Controls
import Zelmor

// The bar under the thread while messages are chosen: Reply for one message the user may answer,
// Forward when all of them may be passed on; empty (and flat) when neither.
Rectangle {
    id: bar
    objectName: "chosen-actions-bar"
    property var offers: ({})
    readonly property bool empty: offers.reply !== true && offers.forward !== true
    signal replyAsked()
    signal forwardAsked()
    implicitHeight: empty ? 0 : 60
    visible: !empty
    color: AppTheme.surfaceContainerHighest
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    Row {
        anchors.centerIn: parent
        spacing: 24
        Button {
            objectName: "chosen-reply"
            visible: bar.offers.reply === true
            text: "\u21A9  Reply"
            flat: true
            onClicked: bar.replyAsked()
        }
        Button {
            objectName: "chosen-forward"
            visible: bar.offers.forward === true
            text: "\u21AA  Forward"
            flat: true
            onClicked: bar.forwardAsked()
        }
    }
}
