import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The service is in maintenance: a page without controls; the user leaves it by restarting.
Item {
    id: view
    objectName: "maintenanceView"
    property string message
    readonly property bool watch: Responsive.isWatchDisplay(width)

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + column.y * 2)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: view.watch ? scroller.width * 0.12 : 24
            y: Math.max(view.watch ? scroller.height * 0.08 : 24, (scroller.height - implicitHeight) / 2)
            width: scroller.width - 2 * x
            spacing: view.watch ? 8 : 16

            Label {
                objectName: "maintenanceSymbol"
                Layout.alignment: Qt.AlignHCenter
                text: "\u2692"
                font.pixelSize: view.watch ? 40 : 72
                color: AppTheme.primary
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.bold: true
                font.pixelSize: view.watch ? 16 : 24
                color: AppTheme.onSurface
                text: L10n.text("maintenance.title", L10n.revision)
            }
            Label {
                objectName: "maintenanceMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                lineHeight: view.watch ? 1.35 : 1.6
                color: AppTheme.alpha(AppTheme.onSurface, 0.7)
                text: view.message.trim().length > 0 ? view.message : L10n.text("maintenance.message", L10n.revision)
            }
            Flow {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                // Centre the wrapped rows.
                leftPadding: Math.max(0, (width - childrenRect.width) / 2)
                InfoChip {
                    watch: view.watch
                    maxWidth: column.width
                    icon: "\u23F2"
                    text: L10n.text("maintenance.temporary", L10n.revision)
                }
                InfoChip {
                    watch: view.watch
                    maxWidth: column.width
                    icon: "\u26E8"
                    text: L10n.text("maintenance.safeData", L10n.revision)
                }
                InfoChip {
                    watch: view.watch
                    maxWidth: column.width
                    icon: "\u2728"
                    text: L10n.text("maintenance.upgrades", L10n.revision)
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.alpha(AppTheme.onSurface, 0.6)
                text: L10n.text("maintenance.thanks", L10n.revision)
            }
        }
    }
}
