import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One member of a conversation: the face, the name, the team and handle, the online dot and the
// "Runs this chat" pill. A tap opens the profile when the page was given a way to.
Rectangle {
    id: row
    objectName: "chat-member-" + member.id
    // {id, name, line, online, runsThis, face}
    property var member: ({})
    property bool opens: false
    signal open()

    height: content.implicitHeight + 18 + 6
    color: "transparent"

    Rectangle {
        width: parent.width
        height: parent.height - 6
        radius: 14
        color: AppTheme.panel
        TapHandler {
            enabled: row.opens
            onTapped: row.open()
        }
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 9
            anchors.bottomMargin: 9
            spacing: 11
            // The face: the picture through the person picture store, the letter circle behind it.
            Item {
                objectName: "member-face"
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                Component {
                    id: letter
                    Rectangle {
                        objectName: "member-letter"
                        radius: 19
                        color: AppTheme.alpha(AppTheme.primary, 0.24)
                        Label {
                            anchors.centerIn: parent
                            text: row.member.name && row.member.name.trim() !== "" ? row.member.name.trim().charAt(0).toUpperCase() : "?"
                            font.pixelSize: 16
                            font.weight: Font.Black
                            color: AppTheme.primary
                        }
                    }
                }
                Loader {
                    anchors.fill: parent
                    sourceComponent: row.member.face ? picture : letter
                }
                Component {
                    id: picture
                    PersonPicture { size: 38; address: row.member.face; fallback: letter }
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    width: parent.width
                    text: row.member.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: AppTheme.onSurface
                }
                Label {
                    width: parent.width
                    visible: text !== ""
                    text: row.member.line || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: AppTheme.onSurfaceVariant
                }
            }
            Rectangle {
                objectName: "member-online"
                visible: row.member.online === true
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                radius: 4
                color: "#39D98A"
            }
            Rectangle {
                objectName: "member-runs-this"
                visible: row.member.runsThis === true
                Layout.preferredWidth: pill.implicitWidth + 16
                Layout.preferredHeight: pill.implicitHeight + 6
                radius: 9
                color: AppTheme.alpha(AppTheme.primary, 0.16)
                border.color: AppTheme.alpha(AppTheme.primary, 0.4)
                Label {
                    id: pill
                    anchors.centerIn: parent
                    text: qsTr("Runs this chat")
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: AppTheme.primary
                }
            }
        }
    }
}
