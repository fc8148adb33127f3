import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The avatar choice sheet: the operator's note, who can see the picture, the own pictures, the
// ready-made pictures and "Upload your own". The content of an adaptive modal; `sheet` is made
// by the Me tab and answers for it.
Item {
    id: root
    objectName: "avatar-choice-sheet"
    required property AvatarChoiceSheetState sheet

    implicitHeight: Math.min(column.implicitHeight + 40, 760)

    // A person outline on a plain background: a picture with no address, or while it fails.
    component BlankFace: Rectangle {
        radius: width / 2
        color: AppTheme.alpha(AppTheme.onSurfaceVariant, 0.14)
        Label {
            anchors.centerIn: parent
            text: "\u{1F464}\uFE0E"
            font.pixelSize: parent.width * 0.42
            color: AppTheme.onSurfaceVariant
        }
    }
    component Note: Rectangle {
        property string text
        property bool waiting: false
        Layout.fillWidth: true
        implicitHeight: noteText.implicitHeight + 20
        radius: 12
        color: waiting ? AppTheme.primaryContainer : AppTheme.alpha(AppTheme.onSurfaceVariant, 0.08)
        Label {
            id: noteText
            anchors.fill: parent
            anchors.margins: 10
            text: (parent.waiting ? "\u23F3 " : "\u2139\uFE0E ") + parent.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.onSurface
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: root.width - 40
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: L10n.text("ptt.picturePick", L10n.revision)
                    font.pixelSize: 18
                    font.bold: true
                    color: AppTheme.onSurface
                }
                ToolButton {
                    objectName: "picture-close"
                    text: "\u2715"
                    ToolTip.visible: hovered
                    ToolTip.text: "Close"
                    Accessible.name: "Close"
                    onClicked: root.sheet.close()
                }
            }

            Note {
                objectName: "picture-note"
                visible: root.sheet.note.length > 0
                text: root.sheet.note
                waiting: root.sheet.noteWaiting
            }

            Rectangle {
                objectName: "picture-who-can-see"
                visible: root.sheet.privacySays.length > 0
                Layout.fillWidth: true
                implicitHeight: whoColumn.implicitHeight + 20
                radius: 12
                color: root.sheet.privacyHidden ? AppTheme.errorContainer : AppTheme.alpha(AppTheme.onSurfaceVariant, 0.08)
                ColumnLayout {
                    id: whoColumn
                    anchors.fill: parent
                    anchors.margins: 10
                    Label {
                        Layout.fillWidth: true
                        text: (root.sheet.privacyHidden ? "\u{1F512}\uFE0E " : "\u{1F441}\uFE0E ") + root.sheet.privacySays
                        textFormat: Text.PlainText
                        font.bold: root.sheet.privacyHidden
                        wrapMode: Text.Wrap
                        color: AppTheme.onSurface
                    }
                    Button {
                        objectName: "picture-let-them-see"
                        visible: root.sheet.privacyHidden
                        enabled: !root.sheet.makingVisible
                        text: root.sheet.makingVisible ? "Just a moment..." : "Let everybody here see it"
                        onClicked: root.sheet.letThemSeeIt()
                    }
                    Label {
                        visible: !root.sheet.privacyHidden
                        Layout.fillWidth: true
                        text: "Change this in Settings, under Privacy."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }

            Label {
                visible: root.sheet.pictures.length > 0
                text: "Your pictures"
                font.bold: true
                color: AppTheme.onSurface
            }
            ListView {
                objectName: "picture-kept"
                visible: root.sheet.pictures.length > 0
                Layout.fillWidth: true
                Layout.preferredHeight: 108
                orientation: ListView.Horizontal
                spacing: 12
                clip: true
                model: root.sheet.pictures
                delegate: Item {
                    id: kept
                    required property var modelData
                    readonly property bool busy: root.sheet.changing === modelData.id
                    objectName: "picture-kept-" + modelData.id
                    width: 76
                    height: 108
                    Rectangle {
                        id: keptCircle
                        width: 72; height: 72; radius: 36
                        anchors.horizontalCenter: parent.horizontalCenter
                        color: "transparent"
                        border.width: kept.modelData.showing ? 2.5 : 0
                        border.color: AppTheme.primary
                        Accessible.role: Accessible.Button
                        Accessible.name: kept.modelData.showing ? "The picture you are showing"
                                       : kept.modelData.waiting ? "A picture waiting for an operator" : "One of your pictures"
                        BusyIndicator { anchors.centerIn: parent; running: kept.busy; visible: kept.busy; width: 28; height: 28 }
                        BlankFace {
                            visible: !kept.busy && kept.modelData.address === ""
                            anchors.centerIn: parent
                            width: 64; height: 64
                        }
                        PersonPicture {
                            visible: !kept.busy && kept.modelData.address !== ""
                            anchors.centerIn: parent
                            size: 64
                            address: kept.modelData.address
                            opacity: kept.modelData.waiting ? 0.55 : 1
                            fallback: BlankFace {}
                        }
                        Label {
                            visible: kept.modelData.waiting || kept.modelData.turnedDown
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            text: kept.modelData.waiting ? "\u23F3" : "\u26D4\uFE0E"
                            color: kept.modelData.waiting ? AppTheme.secondary : AppTheme.error
                        }
                        MouseArea {
                            objectName: "picture-look-" + kept.modelData.id
                            anchors.fill: parent
                            enabled: !kept.busy
                            onClicked: {
                                const look = root.sheet.lookAt(kept.modelData.id)
                                if (look.pictures)
                                    viewer.open(look.pictures, "Your pictures", look.subtitle, look.start)
                            }
                        }
                    }
                    Label {
                        visible: kept.modelData.waiting
                        anchors.top: keptCircle.bottom
                        anchors.topMargin: 6
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Waiting"
                        font.pixelSize: 12
                        color: AppTheme.onSurfaceVariant
                    }
                    Button {
                        objectName: "picture-menu-" + kept.modelData.id
                        flat: true
                        topInset: 0
                        bottomInset: 0
                        padding: 4
                        visible: !kept.modelData.waiting
                        anchors.top: keptCircle.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        height: 32
                        text: (kept.modelData.showing ? "Showing" : "Choose") + " \u25BE"
                        font.pixelSize: 12
                        font.bold: kept.modelData.showing
                        ink: kept.modelData.showing ? AppTheme.primary : AppTheme.onSurface
                        ToolTip.visible: hovered
                        ToolTip.text: "What to do with this picture"
                        onClicked: pictureMenu.popup()
                        Menu {
                            id: pictureMenu
                            MenuItem {
                                objectName: "picture-show-" + kept.modelData.id
                                visible: !kept.modelData.showing && !kept.modelData.turnedDown
                                height: visible ? implicitHeight : 0
                                text: "Show this one"
                                onTriggered: root.sheet.show(kept.modelData.id)
                            }
                            MenuItem {
                                objectName: "picture-delete-" + kept.modelData.id
                                text: "Delete"
                                onTriggered: {
                                    deleteDialog.pictureId = kept.modelData.id
                                    deleteDialog.open()
                                }
                            }
                        }
                    }
                }
            }

            Label {
                text: L10n.text("ptt.pictureReady", L10n.revision)
                font.bold: true
                color: AppTheme.onSurface
            }
            BusyIndicator {
                objectName: "picture-loading"
                visible: root.sheet.loading
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            GridView {
                id: grid
                objectName: "picture-presets"
                visible: !root.sheet.loading && root.sheet.presets.length > 0
                Layout.fillWidth: true
                readonly property int across: Math.max(1, Math.floor((width + 12) / (76 + 12)))
                cellWidth: Math.min(76 + 12, width / across)
                cellHeight: cellWidth
                Layout.preferredHeight: Math.min(220, Math.ceil(count / across) * cellHeight)
                clip: true
                interactive: contentHeight > height
                model: root.sheet.presets
                delegate: Item {
                    id: cell
                    required property var modelData
                    objectName: "picture-preset-" + modelData.key
                    width: grid.cellWidth
                    height: grid.cellHeight
                    Rectangle {
                        anchors.centerIn: parent
                        width: grid.cellWidth - 12
                        height: width
                        radius: width / 2
                        color: "transparent"
                        border.width: cell.modelData.chosen ? 2.5 : 0
                        border.color: AppTheme.primary
                        Accessible.role: Accessible.Button
                        Accessible.name: cell.modelData.name
                        Accessible.selected: cell.modelData.chosen
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: root.sheet.applying === cell.modelData.key
                            running: visible
                            width: 28; height: 28
                        }
                        BlankFace {
                            visible: root.sheet.applying !== cell.modelData.key && cell.modelData.address === ""
                            anchors.fill: parent
                            anchors.margins: 3
                        }
                        PersonPicture {
                            visible: root.sheet.applying !== cell.modelData.key && cell.modelData.address !== ""
                            anchors.centerIn: parent
                            size: parent.width - 6
                            address: cell.modelData.address
                            fallback: BlankFace {}
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: root.sheet.applying === ""
                            onClicked: root.sheet.pick(cell.modelData.key)
                        }
                    }
                }
            }
            Label {
                objectName: "picture-no-presets"
                visible: !root.sheet.loading && root.sheet.presets.length === 0
                Layout.fillWidth: true
                text: "No ready-made pictures are available right now."
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
            }

            Button {
                objectName: "picture-upload"
                visible: root.sheet.mayUpload
                Layout.fillWidth: true
                highlighted: true
                text: L10n.text("ptt.pictureUpload", L10n.revision)
                onClicked: root.sheet.askUpload()
            }
            Label {
                objectName: "picture-upload-off"
                visible: !root.sheet.mayUpload
                Layout.fillWidth: true
                text: "An operator has turned off putting your own photograph up here. The ready-made pictures above are always available."
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
            }
            Label {
                objectName: "picture-reviewed"
                visible: root.sheet.uploadsReviewed
                Layout.fillWidth: true
                text: L10n.text("ptt.pictureWaiting", L10n.revision)
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppTheme.onSurfaceVariant
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "picture-delete-dialog"
        property var pictureId: 0
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Delete this picture?"
        Label {
            width: Math.min(360, root.width)
            text: "It is removed from your profile and from this server. You can always put another one up."
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "picture-delete-keep"
                text: "Keep it"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "picture-delete-yes"
                text: "Delete"
                flat: true
                ink: AppTheme.error
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.sheet.remove(pictureId)
    }

    PictureViewer { id: viewer }
}
