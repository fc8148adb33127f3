import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Zelmor

// "Report a problem": what it is about, a summary, what happened and an optional picture.
// Closes itself with the send's result.
Rectangle {
    id: sheet
    objectName: "reportComposerSheet"
    property alias controller: composer
    property string initialKind: "app"
    signal done(bool sent)
    color: AppTheme.dialogSurface
    radius: 20
    Material.accent: AppTheme.primary
    implicitHeight: Math.min(column.implicitHeight + 40, (parent ? parent.height : 800) * 0.88)

    ReportComposerController {
        id: composer
        Component.onCompleted: kind = sheet.initialKind
        onFinished: (sent) => sheet.done(sent)
    }

    FileDialog {
        id: picker
        nameFilters: [L10n.text("report.pictureFilter", L10n.revision) + " (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"]
        fileMode: FileDialog.OpenFile
        onAccepted: composer.pictureChosen(selectedFile)
    }

    component KindCard: AppCard {
        id: card
        property string kind
        property string symbol
        objectName: "report-kind-" + kind
        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 20
        color: composer.kind === kind ? AppTheme.alpha(AppTheme.primary, 0.10) : AppTheme.card
        border.color: composer.kind === kind ? AppTheme.primary : AppTheme.border
        opacity: composer.sending ? 0.6 : 1
        MouseArea { anchors.fill: parent; enabled: !composer.sending; onClicked: composer.kind = card.kind }
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            Label { text: card.symbol; font.pixelSize: 20 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: L10n.text("report.kind." + card.kind, L10n.revision); font.bold: true; color: AppTheme.onSurface }
                Label {
                    Layout.fillWidth: true
                    text: L10n.text("report.kind." + card.kind + ".line", L10n.revision)
                    wrapMode: Text.Wrap; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant
                }
            }
            RadioButton { checked: composer.kind === card.kind; enabled: !composer.sending; onClicked: composer.kind = card.kind }
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 20
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 10
            RowLayout {
                spacing: 8
                Label { text: "\u2691"; font.pixelSize: 22; color: AppTheme.primary }
                Label { text: L10n.text("report.title", L10n.revision); font.bold: true; font.pixelSize: 20; color: AppTheme.onSurface }
            }
            Label {
                Layout.fillWidth: true
                text: L10n.text("report.subtitle", L10n.revision)
                wrapMode: Text.Wrap; color: AppTheme.onSurfaceVariant
            }
            Label { text: L10n.text("report.about", L10n.revision).toUpperCase(); font.pixelSize: 12; font.bold: true; color: AppTheme.onSurfaceVariant }
            KindCard { kind: "app"; symbol: "\uD83D\uDCF1" }
            KindCard { kind: "channel"; symbol: "\uD83D\uDCE1" }
            KindCard { kind: "conversation"; symbol: "\uD83D\uDCAC" }
            KindCard { kind: "other"; symbol: "\u2753" }

            Label { text: L10n.text("report.summary", L10n.revision).toUpperCase(); font.pixelSize: 12; font.bold: true; color: AppTheme.onSurfaceVariant }
            TextField {
                objectName: "report-title"
                Layout.fillWidth: true
                enabled: !composer.sending
                placeholderText: L10n.text("report.summaryHint", L10n.revision)
                text: composer.summary
                onTextChanged: composer.summary = text
                onAccepted: body.forceActiveFocus()
            }
            Label { text: L10n.text("report.whatHappened", L10n.revision).toUpperCase(); font.pixelSize: 12; font.bold: true; color: AppTheme.onSurfaceVariant }
            TextArea {
                id: body
                objectName: "report-body"
                Layout.fillWidth: true
                Layout.minimumHeight: 96
                enabled: !composer.sending
                wrapMode: TextEdit.Wrap
                placeholderText: L10n.text("report.whatHappenedHint", L10n.revision)
                text: composer.description
                onTextChanged: composer.description = text
            }

            // The picture row.
            ItemDelegate {
                objectName: "report-add-picture"
                Layout.fillWidth: true
                visible: composer.picturePath === ""
                enabled: !composer.sending
                onClicked: picker.open()
                contentItem: ColumnLayout {
                    Label { text: "\uD83D\uDDBC " + L10n.text("report.addPicture", L10n.revision); color: AppTheme.primary; font.bold: true }
                    Label { text: L10n.text("report.addPictureLine", L10n.revision); font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant }
                }
            }
            RowLayout {
                objectName: "report-picture"
                Layout.fillWidth: true
                visible: composer.picturePath !== ""
                spacing: 10
                Image {
                    Layout.preferredWidth: 54; Layout.preferredHeight: 54
                    sourceSize: Qt.size(108, 108)
                    fillMode: Image.PreserveAspectCrop
                    source: composer.picturePath !== "" ? "file://" + composer.picturePath : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "report-picture-name"
                        Layout.fillWidth: true
                        text: composer.pictureName !== "" ? composer.pictureName : L10n.text("report.pictureAttached", L10n.revision)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.onSurface
                    }
                    Label {
                        text: L10n.text("report.chooseAnother", L10n.revision)
                        color: AppTheme.link
                        MouseArea { anchors.fill: parent; enabled: !composer.sending; onClicked: picker.open() }
                    }
                }
                ToolButton {
                    objectName: "report-remove-picture"
                    enabled: !composer.sending
                    text: "\u2715"
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.text("report.removePicture", L10n.revision)
                    onClicked: composer.removePicture()
                }
            }

            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
                text: L10n.text(composer.kind === "app" ? "report.readByAll" : "report.readByOperators", L10n.revision)
            }
            Button {
                objectName: "report-send"
                highlighted: true
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                enabled: composer.canSend
                text: composer.sending ? L10n.text("report.sending", L10n.revision) : "\u27A4 " + L10n.text("report.send", L10n.revision)
                onClicked: composer.send()
                BusyIndicator { anchors.verticalCenter: parent.verticalCenter; x: 12; width: 24; height: 24; running: composer.sending; visible: composer.sending }
            }
            Label {
                objectName: "report-send-hint"
                Layout.fillWidth: true
                visible: !composer.canSend && !composer.sending
                horizontalAlignment: Text.AlignHCenter
                text: L10n.text("report.writeFirst", L10n.revision)
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
            }
        }
    }
}
