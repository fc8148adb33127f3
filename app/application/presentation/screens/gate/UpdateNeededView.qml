import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// A new version: required (no way past but a new answer) or optional ("Not now").
ColumnLayout {
    id: view
    objectName: "gateUpdateView"
    required property AppGateController gate
    readonly property bool required: gate.required
    signal linkFailed()
    spacing: 16

    Rectangle {
        objectName: "gateUpdateBadge"
        Layout.alignment: Qt.AlignHCenter
        width: 96
        height: 96
        radius: 48
        color: AppTheme.alpha(view.required ? AppTheme.error : AppTheme.primary, 0.14)
        Label {
            anchors.centerIn: parent
            text: view.required ? "!" : "\u2191"
            font.pixelSize: 48
            font.bold: true
            color: view.required ? AppTheme.error : AppTheme.primary
        }
    }
    Label {
        objectName: "gate-update-title"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: AppTheme.headlineSmall
        color: AppTheme.onSurface
        text: L10n.text(view.required ? "gate.update.requiredTitle" : "gate.update.title", L10n.revision)
    }
    Label {
        objectName: "gateUpdateNote"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: AppTheme.onSurfaceVariant
        text: L10n.text(view.required ? "gate.update.requiredNote" : "gate.update.optionalNote", L10n.revision)
    }
    GatePill {
        objectName: "gateNewVersion"
        Layout.alignment: Qt.AlignHCenter
        visible: view.gate.version.trim().length > 0
        icon: "\u2605"
        text: L10n.text("gate.update.newVersion", L10n.revision) + " " + view.gate.version + " (" + view.gate.build + ")"
    }
    Rectangle {
        objectName: "gateWhatIsNew"
        Layout.fillWidth: true
        visible: view.gate.notes.trim().length > 0
        implicitHeight: notesColumn.implicitHeight + 24
        radius: AppTheme.radius
        color: AppTheme.panel
        border.color: AppTheme.border
        Column {
            id: notesColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
            Label {
                width: parent.width
                font.bold: true
                color: AppTheme.onSurface
                text: L10n.text("gate.update.whatIsNew", L10n.revision)
            }
            Label {
                objectName: "gateNotes"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: AppTheme.onSurfaceVariant
                text: view.gate.notes.trim()
            }
        }
    }
    Label {
        objectName: "gateNowhereYet"
        Layout.fillWidth: true
        visible: view.gate.downloads.length === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: AppTheme.onSurfaceVariant
        text: L10n.text("gate.update.nowhereYet", L10n.revision)
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        visible: view.gate.downloads.length > 0
        Repeater {
            model: view.gate.downloads
            delegate: GateMainButton {
                required property var modelData
                required property int index
                objectName: "gate-download-" + modelData.kind
                Layout.fillWidth: true
                outlined: index > 0
                glyph: modelData.kind === "store" ? "\u{1F6CD}" : "\u2B07"
                text: modelData.label
                onClicked: if (!SafeLinks.open(modelData.url)) view.linkFailed()
            }
        }
    }
    Button {
        objectName: view.gate.canCarryOn ? "gate-not-now" : "gate-update-check-again"
        Layout.alignment: Qt.AlignHCenter
        flat: true
        enabled: view.gate.canCarryOn || !view.gate.checking
        text: view.gate.canCarryOn ? L10n.text("gate.update.notNow", L10n.revision)
            : view.gate.checking ? L10n.text("gate.checking", L10n.revision) : L10n.text("gate.checkAgain", L10n.revision)
        onClicked: view.gate.canCarryOn ? view.gate.carryOn() : view.gate.checkAgain()
    }
}
