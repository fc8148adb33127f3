import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Zelmor

// The File choice: the desktop's file dialog for any file of the device, and "Recent files"
// from the received folder, newest first. `picked` hands over {path, name, size}; closing is
// the sheet's affair.
Item {
    id: files
    // The received folder when empty.
    property string folder: ""
    signal picked(var file)

    FilesToAttachController { id: reader }
    Component.onCompleted: reader.read(folder)

    FileDialog {
        id: dialog
        objectName: "attach-files-dialog"
        fileMode: FileDialog.OpenFile
        onAccepted: if (files.visible) files.picked(reader.pickedFrom(selectedFile))
    }

    ListView {
        id: list
        objectName: "attach-files-list"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: reader.loading ? [] : reader.files
        footer: Item { width: 1; height: 12 }
        header: Column {
            width: list.width
            AbstractButton {
                objectName: "attach-files-browse"
                width: parent.width
                height: 66
                Accessible.name: "Internal storage. Browse the files on this device"
                onClicked: dialog.open()
                background: Rectangle { color: parent.hovered ? AppTheme.alpha(AppTheme.onSurface, 0.05) : "transparent" }
                contentItem: Item {
                    Rectangle {
                        id: tile
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 42; height: 42; radius: 21
                        color: "#3FA45B"
                        ChatGlyph { anchors.centerIn: parent; name: "storage"; size: 20; color: "white" }
                    }
                    Column {
                        anchors { left: tile.right; leftMargin: 12; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        Text { text: "Internal storage"; color: AppTheme.onSurface; font.pointSize: 15.5 * 0.75; font.weight: Font.DemiBold }
                        Text {
                            width: parent.width
                            text: "Browse the files on this device"
                            color: AppTheme.onSurfaceVariant
                            font.pointSize: 12.5 * 0.75
                            elide: Text.ElideRight
                        }
                    }
                }
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 16
                topPadding: 8
                bottomPadding: 6
                text: "Recent files"
                color: AppTheme.primary
                font.pixelSize: 13
                font.weight: Font.ExtraBold
                font.letterSpacing: 0.2
            }
            Item {
                visible: reader.loading
                width: parent.width
                height: visible ? 22 + 28 + 22 : 0
                BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; running: parent.visible }
            }
            Column {
                objectName: "attach-files-nothing"
                visible: !reader.loading && reader.files.length === 0
                width: parent.width
                topPadding: 18
                spacing: 8
                ChatGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "text"; size: 34; color: AppTheme.onSurfaceVariant; opacity: 0.7 }
                Text {
                    x: 24
                    width: parent.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    text: "Nothing here yet. Files you open from a conversation are kept here, ready to send on -- and everything else on this device is above."
                    color: AppTheme.onSurfaceVariant
                    font.pointSize: 12.5 * 0.75
                }
            }
        }
        delegate: AbstractButton {
            id: row
            required property var modelData
            objectName: "attach-file-" + modelData.name
            width: list.width
            height: 58
            Accessible.name: modelData.name
            onClicked: files.picked({ path: modelData.path, name: modelData.name, size: modelData.size })
            background: Rectangle { color: row.hovered ? AppTheme.alpha(AppTheme.onSurface, 0.05) : "transparent" }
            contentItem: Item {
                Rectangle {
                    id: icon
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40; radius: 12
                    color: AppTheme.panelColorOf(AppTheme.dark, 0.38, 0.86)
                    ChatGlyph { anchors.centerIn: parent; name: row.modelData.icon; size: 20; color: AppTheme.onSurfaceVariant }
                }
                Column {
                    anchors { left: icon.right; leftMargin: 12; right: arrow.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    Text {
                        width: parent.width
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppTheme.onSurface
                        font.pointSize: 14.5 * 0.75
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: row.modelData.sizeText + " \u00B7 " + row.modelData.when
                        color: AppTheme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                }
                ChatGlyph {
                    id: arrow
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    name: "arrow-ne"
                    size: 18
                    color: AppTheme.onSurfaceVariant
                }
            }
        }
    }
}
