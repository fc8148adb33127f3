import QtQuick
import QtQuick.Layouts
import Zelmor

// Answering this call leaves the channel the user is on.
Rectangle {
    id: notice
    objectName: "leaving-the-channel"
    property string channelName
    property CallPalette callPalette
    property bool compact: false

    implicitHeight: row.implicitHeight + 20
    radius: 14
    color: AppTheme.alpha("#F5C451", 0.1)
    border.color: AppTheme.alpha("#F5C451", 0.26)
    Accessible.name: "Answering leaves " + channelName + ". You will be offered it back when the call ends."

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        Text { text: "#"; color: "#F5C451"; font.pixelSize: notice.compact ? 12 : 16; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: "Answering leaves " + notice.channelName
                textFormat: Text.PlainText
                color: "#F5C451"
                font.pixelSize: notice.compact ? 10 : 13
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                visible: !notice.compact
                Layout.fillWidth: true
                text: "You are offered it back when the call ends."
                color: notice.callPalette.mutedText
                font.pixelSize: 11
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
        }
    }
}
