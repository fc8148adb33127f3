import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The card about one person, from the bottom of the screen: picture, name, a line, and the
// "Message" and "Call" buttons the account allows. Made by PersonProfileSheet::open; it goes once
// closed.
Popup {
    id: sheet
    objectName: "person-profile-sheet"
    property var userId: 0
    property string name
    property string avatarUrl
    property string subtitle
    // The item that raised the sheet: calls are placed from it.
    property QtObject context
    readonly property bool mayMessage: visible && PersonProfileSheets.mayMessage()
    readonly property bool mayCall: visible && PersonProfileSheets.mayCall()
    readonly property string initial: {
        const trimmed = name.trim()
        return trimmed.length ? trimmed.charAt(0).toUpperCase() : "?"
    }

    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Escape closes a popup only while it holds the focus.
    focus: true
    width: parent ? Math.min(parent.width, 560) : 400
    height: card.implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    background: Item { }
    onClosed: sheet.destroy()

    contentItem: Rectangle {
        id: card
        color: AppTheme.surface
        radius: 24
        implicitHeight: column.implicitHeight + 12 + 22
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        // Square bottom corners: only the top ones are rounded.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
        ColumnLayout {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 20; rightMargin: 20; topMargin: 12 }
            spacing: 0
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 18
                width: 40; height: 4; radius: 2
                color: AppTheme.alpha(AppTheme.onSurfaceVariant, 0.4)
            }
            // The picture in its gradient ring.
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 100; height: 100; radius: 50
                gradient: Gradient {
                    GradientStop { position: 0.0; color: AppTheme.alpha(AppTheme.primary, 0.55) }
                    GradientStop { position: 1.0; color: AppTheme.alpha(AppTheme.primary, 0.12) }
                }
                Component {
                    id: initialCircle
                    Rectangle {
                        radius: 46
                        color: AppTheme.alpha(AppTheme.primary, 0.35)
                        Text {
                            objectName: "person-sheet-initial"
                            anchors.centerIn: parent
                            text: sheet.initial
                            textFormat: Text.PlainText
                            color: AppTheme.onPrimary
                            font.pixelSize: 34
                            font.weight: Font.Black
                        }
                    }
                }
                Loader {
                    anchors.centerIn: parent
                    width: 92; height: 92
                    sourceComponent: sheet.avatarUrl !== "" ? pictureView : initialCircle
                }
                Component {
                    id: pictureView
                    PersonPicture {
                        objectName: "person-sheet-picture"
                        size: 92
                        address: sheet.avatarUrl
                        fallback: initialCircle
                    }
                }
            }
            Label {
                objectName: "person-sheet-name"
                Layout.fillWidth: true
                Layout.topMargin: 14
                text: sheet.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.Black
                color: AppTheme.onSurface
            }
            Label {
                objectName: "person-sheet-subtitle"
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 20
                text: sheet.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 14 // pixel sizes are whole: 13.5 rounds up
                color: AppTheme.onSurfaceVariant
            }
            RowLayout {
                objectName: "person-sheet-buttons"
                visible: sheet.mayMessage || sheet.mayCall
                Layout.fillWidth: true
                spacing: 12
                Button {
                    objectName: "person-sheet-message"
                    visible: sheet.mayMessage
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.minimumHeight: 50
                    text: "\u{1F4AC} " + qsTr("Message")
                    font.bold: true
                    background: Rectangle { radius: 16; color: AppTheme.primary }
                    contentItem: Text {
                        text: parent.text
                        color: AppTheme.onPrimary
                        font: parent.font
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: {
                        const id = sheet.userId
                        const who = sheet.name
                        sheet.close()
                        PersonProfileSheets.message(id, who)
                    }
                }
                Button {
                    objectName: "person-sheet-call"
                    visible: sheet.mayCall
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.minimumHeight: 50
                    text: "\u{1F4DE} " + qsTr("Call")
                    font.bold: true
                    background: Rectangle { radius: 16; color: "#30A46C" }
                    contentItem: Text {
                        text: parent.text
                        color: "white"
                        font: parent.font
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: {
                        const id = sheet.userId
                        const who = sheet.name
                        const from = sheet.context
                        sheet.close()
                        PersonProfileSheets.call(from, who, id)
                    }
                }
            }
        }
    }
}
