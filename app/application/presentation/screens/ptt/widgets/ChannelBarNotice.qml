import QtQuick
import QtQuick.Controls
import Zelmor

// Stands where the channel control would, while there are no channels: looking, why the list
// could not be had, or that there are none; a retry after a failure in the full form.
Item {
    id: notice
    property bool loading: false
    property string message
    property bool canRetry: false
    property bool compact: false
    signal retry()

    objectName: "ptt-channel-bar-notice"
    implicitHeight: row.implicitHeight + (compact ? 12 : 20)
    height: implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.text("ptt.dial.title", L10n.revision)

    // A soft shadow along the edge only: the panel is translucent.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        anchors.topMargin: 0
        radius: 14 + 2
        color: "transparent"
        border.width: 3
        border.color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: AppTheme.panelColorOf(AppTheme.dark, 0.26, 0.84)
        border.width: 1
        border.color: AppTheme.alpha(AppTheme.border, 0.6)
    }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: notice.compact ? 10 : 14
        anchors.rightMargin: notice.compact ? 10 : 14
        spacing: notice.compact ? 8 : 12
        readonly property real signSize: notice.compact ? 14 : 20

        Item {
            width: row.signSize
            height: row.signSize
            anchors.verticalCenter: parent.verticalCenter
            BusyIndicator {
                anchors.centerIn: parent
                width: row.signSize + 8; height: width
                visible: notice.loading
                running: visible
            }
            Text {
                anchors.centerIn: parent
                visible: !notice.loading
                text: "\u{1F4E1}\uFE0E"
                font.pixelSize: row.signSize * 0.9
                color: AppTheme.alpha(AppTheme.onSurface, 0.55)
            }
        }
        Text {
            objectName: "ptt-channel-bar-text"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - row.signSize - row.spacing - (retryButton.visible ? retryButton.width + row.spacing : 0)
            text: notice.loading ? L10n.text("ptt.channels.looking", L10n.revision)
                : notice.message !== "" ? notice.message
                : L10n.text("ptt.channels.none", L10n.revision)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: notice.compact ? 2 : 3
            elide: Text.ElideRight
            font.pixelSize: notice.compact ? 12 : 14
            color: AppTheme.alpha(AppTheme.onSurface, 0.85)
        }
        Button {
            id: retryButton
            objectName: "ptt-channel-bar-retry"
            anchors.verticalCenter: parent.verticalCenter
            visible: notice.canRetry && !notice.loading && !notice.compact
            flat: true
            text: L10n.text("ptt.channels.tryAgain", L10n.revision)
            onClicked: notice.retry()
        }
    }
}
