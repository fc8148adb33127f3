import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// "Can this phone reach the server?": checks the typed address step by step as soon as it opens.
// Made for one opening: it destroys itself when closed.
Popup {
    id: sheet
    objectName: "connection-check-sheet"
    property alias address: check.address
    property alias controller: check

    parent: Overlay.overlay
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width : 0
    height: Math.min(body.implicitHeight, parent ? parent.height * 0.92 : body.implicitHeight)
    y: parent ? parent.height - height : 0

    ConnectionCheckSheetController { id: check }

    onOpened: check.check()
    onClosed: {
        check.dispose()
        destroy()
    }

    background: Rectangle {
        color: AppTheme.dialogSurface
        radius: 24
        // Rounded top corners only.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: Flickable {
        contentHeight: body.implicitHeight
        clip: true
        // The sheet lives in the window's overlay, outside the page's mirroring.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                width: 40; height: 4; radius: 2
                color: AppTheme.alpha(AppTheme.onSurface, 0.3)
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 20; Layout.rightMargin: 20
                text: "Can this phone reach the server?"
                font: AppTheme.titleMedium
                color: AppTheme.onSurface
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "connection-check-address"
                Layout.fillWidth: true
                Layout.leftMargin: 20; Layout.rightMargin: 20
                text: check.addressLine
                textFormat: Text.PlainText
                color: AppTheme.onSurfaceVariant
                wrapMode: Text.WrapAnywhere
            }

            ColumnLayout {
                visible: check.checking
                Layout.fillWidth: true
                Layout.leftMargin: 20; Layout.rightMargin: 20
                ProgressBar { objectName: "connection-check-progress"; Layout.fillWidth: true; indeterminate: true }
                Label { text: "Trying each step the way the app does."; color: AppTheme.onSurfaceVariant; wrapMode: Text.Wrap; Layout.fillWidth: true }
            }

            component ReportRow: RowLayout {
                property string symbol
                property color symbolColor: AppTheme.onSurfaceVariant
                property string text
                Layout.fillWidth: true
                Layout.leftMargin: 20; Layout.rightMargin: 20
                spacing: 10
                Text { text: parent.symbol; color: parent.symbolColor; font.pixelSize: 18; Layout.alignment: Qt.AlignTop }
                Label {
                    Layout.fillWidth: true
                    text: parent.text
                    textFormat: Text.PlainText
                    color: AppTheme.onSurface
                    wrapMode: Text.Wrap
                }
            }

            ColumnLayout {
                objectName: "connection-check-report"
                visible: check.hasReport
                Layout.fillWidth: true
                spacing: 10
                ReportRow {
                    objectName: "connection-check-way-out"
                    visible: check.wayOut.length > 0
                    symbol: "\u2933"
                    text: check.wayOut
                }
                ReportRow {
                    objectName: "connection-check-carried-by"
                    visible: check.networkDescription.length > 0
                    symbol: "\u{1F511}"
                    text: check.networkDescription
                }
                Repeater {
                    model: check.steps
                    delegate: ReportRow {
                        required property var modelData
                        required property int index
                        objectName: "connection-check-step-" + index
                        symbol: modelData.outcome === "yes" ? "\u2714" : modelData.outcome === "no" ? "\u2716" : "\u2296"
                        symbolColor: modelData.outcome === "yes" ? AppTheme.primary
                                   : modelData.outcome === "no" ? AppTheme.error : AppTheme.onSurfaceVariant
                        text: modelData.text
                    }
                }
                Rectangle {
                    objectName: "connection-check-verdict"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20; Layout.rightMargin: 20
                    implicitHeight: verdictText.implicitHeight + 24
                    radius: 12
                    color: AppTheme.alpha(check.everythingReached ? AppTheme.primary : AppTheme.error, 0.12)
                    Label {
                        id: verdictText
                        anchors { fill: parent; margins: 12 }
                        text: check.verdict
                        textFormat: Text.PlainText
                        color: AppTheme.onSurface
                        wrapMode: Text.Wrap
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 20
                spacing: 12
                Button {
                    objectName: "connection-check-again"
                    Layout.fillWidth: true
                    flat: true
                    enabled: !check.checking
                    text: "Check again"
                    onClicked: check.check()
                }
                Button {
                    objectName: "connection-check-close"
                    Layout.fillWidth: true
                    highlighted: true
                    text: "Close"
                    onClicked: sheet.close()
                }
            }
        }
    }
}
