import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The service is closed: what the service said (or the default texts), when it expects to be
// back, and "Check again".
ColumnLayout {
    id: view
    objectName: "gateClosedView"
    required property AppGateController gate
    spacing: 16

    // The work animation's asset is not shipped; the repair mark stands in for it.
    Label {
        objectName: "gate-work-animation"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredHeight: 190
        verticalAlignment: Text.AlignVCenter
        text: "\u2692"
        font.pixelSize: 120
        color: AppTheme.primary
    }
    Label {
        objectName: "gate-closed-title"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: AppTheme.headlineSmall
        color: AppTheme.onSurface
        text: view.gate.title.trim().length > 0 ? view.gate.title : L10n.text("gate.closed.title", L10n.revision)
    }
    Label {
        objectName: "gate-closed-message"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: AppTheme.onSurfaceVariant
        lineHeight: 1.4
        text: view.gate.message.trim().length > 0 ? view.gate.message : L10n.text("gate.closed.message", L10n.revision)
    }
    GatePill {
        objectName: "gateBackBy"
        Layout.alignment: Qt.AlignHCenter
        visible: view.gate.backBy.length > 0
        icon: "\u23F2"
        text: L10n.text("gate.closed.backBy", L10n.revision) + " " + view.gate.backBy
    }
    GateMainButton {
        objectName: "gate-check-again"
        Layout.fillWidth: true
        Layout.topMargin: 8
        enabled: !view.gate.checking
        busy: view.gate.checking
        glyph: "\u21BB"
        text: view.gate.checking ? L10n.text("gate.checking", L10n.revision) : L10n.text("gate.checkAgain", L10n.revision)
        onClicked: view.gate.checkAgain()
    }
    Label {
        objectName: "gateStillClosed"
        Layout.fillWidth: true
        visible: view.gate.stillClosed
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: AppTheme.bodySmall
        color: AppTheme.onSurfaceVariant
        text: L10n.text("gate.closed.stillClosed", L10n.revision)
    }
}
