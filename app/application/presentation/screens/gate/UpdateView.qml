import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The running version is behind: where to get the new one and, for an update that is not
// forced, a way to carry on.
Item {
    id: view
    objectName: "updateView"
    property string version
    property bool forceUpdate: false
    property bool hasSources: false
    property bool hasOfficial: false
    property bool hasDirect: false
    property bool hasValidSources: false
    property bool sourcesForIos: false
    property string officialUrl
    property string directUrl
    signal later()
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
            y: Math.max(view.watch ? scroller.height * 0.10 : 24, (scroller.height - implicitHeight) / 2)
            width: scroller.width - 2 * x
            spacing: view.watch ? 8 : 16

            Label {
                objectName: "updateSymbol"
                Layout.alignment: Qt.AlignHCenter
                text: "\u21E7"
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
                text: L10n.text("update.title", L10n.revision)
            }
            Label {
                objectName: "updateMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: AppTheme.alpha(AppTheme.onSurface, 0.7)
                text: L10n.format(view.forceUpdate ? "update.forceMessage" : "update.optionalMessage",
                                  { "version": view.version }, L10n.revision)
            }
            DownloadCard {
                objectName: "updateOfficialCard"
                Layout.fillWidth: true
                visible: view.hasOfficial
                watch: view.watch
                glyph: view.sourcesForIos ? "\uF8FF" : "\u25B6"
                title: L10n.text(view.sourcesForIos ? "update.appStore" : "update.playStore", L10n.revision)
                subtitle: L10n.text(view.sourcesForIos ? "update.appStoreSubtitle" : "update.playStoreSubtitle", L10n.revision)
                onClicked: SafeLinks.open(view.officialUrl)
            }
            DownloadCard {
                objectName: "updateDirectCard"
                Layout.fillWidth: true
                visible: view.hasDirect
                watch: view.watch
                glyph: "\u2B07"
                title: L10n.text("update.directTitle", L10n.revision)
                subtitle: L10n.text("update.directSubtitle", L10n.revision)
                onClicked: SafeLinks.open(view.directUrl)
            }
            Label {
                objectName: "updateNoLinks"
                Layout.fillWidth: true
                visible: !view.hasSources || !view.hasValidSources
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
                text: L10n.text("update.noLinks", L10n.revision)
            }
            Button {
                objectName: "updateRemindLater"
                Layout.alignment: Qt.AlignHCenter
                visible: !view.forceUpdate
                flat: true
                padding: view.watch ? 4 : 12
                font.pixelSize: view.watch ? 12 : 14
                text: "\u23F0 " + L10n.text("update.remindLater", L10n.revision)
                background: Rectangle {
                    radius: AppTheme.radius
                    color: "transparent"
                    border.color: AppTheme.outline
                }
                onClicked: view.later()
            }
        }
    }
}
