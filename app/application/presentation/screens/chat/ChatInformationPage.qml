import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// What a conversation is and what was shared in it: the head, the tabs with their counts, the
// voice player's strip (seat 2) and the selected tab's body. The state object does the work.
Item {
    id: screen
    objectName: "chatInformationPage"

    property RoutePage page
    property ChatInformationPageState controller: ChatInformationPageState {
        objectName: "chatInformationState"
        page: screen.page
    }
    readonly property color accent: controller.colour.valid ? controller.colour : AppTheme.primary
    readonly property string kind: controller.selected

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; controller.close() }
    Keys.onBackPressed: (event) => { event.accepted = true; controller.close() }

    Component.onCompleted: {
        if (page && page.extra)
            controller.inputs = page.extra
        if (page)
            controller.start()
    }

    Rectangle { anchors.fill: parent; color: AppTheme.pageBackground }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The top row: back and the name.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 12
            Layout.preferredHeight: 52
            spacing: 4
            ToolButton {
                objectName: "chat-info-back"
                text: L10n.rightToLeft ? "\u2192" : "\u2190"
                ToolTip.text: qsTr("Back")
                ToolTip.visible: hovered
                onClicked: screen.controller.close()
            }
            Label {
                objectName: "chat-info-top-name"
                Layout.fillWidth: true
                text: screen.controller.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.ExtraBold
                color: AppTheme.onSurface
            }
        }

        // The head, centred.
        Column {
            objectName: "chat-info-head"
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 10
            spacing: 0
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 60
                height: 60
                PersonPicture {
                    objectName: "chat-info-picture"
                    visible: screen.controller.avatarUrl !== ""
                    anchors.centerIn: parent
                    size: 60
                    address: screen.controller.avatarUrl
                    fallback: Rectangle {
                        radius: 30
                        color: AppTheme.alpha(AppTheme.primary, 0.24)
                        Label {
                            anchors.centerIn: parent
                            text: ChatWords.initial(screen.controller.name)
                            font.pixelSize: 22
                            font.weight: Font.Black
                            color: AppTheme.primary
                        }
                    }
                }
                Rectangle {
                    objectName: "chat-info-tile"
                    visible: screen.controller.avatarUrl === ""
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.alpha(screen.accent, 0.16)
                    border.color: AppTheme.alpha(screen.accent, 0.38)
                    ChatGlyph {
                        anchors.centerIn: parent
                        name: screen.controller.icon !== "" ? screen.controller.icon : "forum"
                        size: 28
                        color: screen.accent
                    }
                }
            }
            Item { width: 1; height: 8 }
            Label {
                objectName: "chat-info-name"
                width: parent.width - 32
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: screen.controller.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.ExtraBold
                color: AppTheme.onSurface
            }
            Item { width: 1; height: 3; visible: headLine.visible }
            Label {
                id: headLine
                objectName: "chat-info-line"
                visible: text !== ""
                width: parent.width - 32
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: screen.controller.line
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: AppTheme.onSurfaceVariant
            }
        }

        // The tabs: scrollable, from the start; a settled change loads the tab again.
        TabBar {
            id: tabBar
            objectName: "chat-info-tabs"
            Layout.fillWidth: true
            Material.accent: AppTheme.primary
            currentIndex: Math.max(0, screen.controller.tabs.findIndex((t) => t.kind === screen.kind))
            // By position, so a count that arrives changes the words without remaking the tabs.
            Repeater {
                model: screen.controller.tabs.length
                TabButton {
                    readonly property var tab: screen.controller.tabs[index]
                    objectName: "chat-info-tab-" + tab.kind
                    width: implicitWidth
                    text: tab.text
                    Material.foreground: checked ? AppTheme.primary : AppTheme.onSurfaceVariant
                    onClicked: screen.controller.select(tab.kind)
                }
            }
        }

        VoicePlayerBar {
            objectName: "chat-info-voice-bar"
            Layout.fillWidth: true
            priority: 2
            padLeft: 8
            padTop: 6
            padRight: 8
            padBottom: 0
        }

        // The selected tab's body.
        Item {
            id: body
            objectName: "chat-info-body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            BusyIndicator {
                objectName: "chat-info-spinner"
                Material.accent: AppTheme.primary
                anchors.centerIn: parent
                width: 32
                height: 32
                running: visible
                visible: screen.controller.loading && screen.controller.count === 0
            }

            // Nothing here.
            Column {
                objectName: "chat-info-empty"
                anchors.centerIn: parent
                width: parent.width - 56
                spacing: 12
                visible: !screen.controller.loading && screen.controller.count === 0
                ChatGlyph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: screen.kind !== "people"
                    name: screen.kind === "videos" ? "video" : screen.kind === "voice" ? "audio" : screen.kind === "files" ? "file" : "gallery"
                    size: 40
                    color: AppTheme.onSurfaceVariant
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.controller.emptyWords
                    color: AppTheme.onSurfaceVariant
                }
            }

            // Members.
            ListView {
                id: peopleList
                objectName: "chat-people-list"
                anchors.fill: parent
                visible: screen.kind === "people" && screen.controller.count > 0
                leftMargin: 12
                rightMargin: 12
                topMargin: 8
                bottomMargin: 16
                model: visible ? screen.controller.members : []
                header: Rectangle {
                    objectName: "chat-info-about"
                    visible: screen.controller.aboutText !== ""
                    width: peopleList.width - 24
                    height: visible ? aboutColumn.implicitHeight + 24 + 10 : 0
                    color: "transparent"
                    Rectangle {
                        width: parent.width
                        height: parent.height - 10
                        radius: 14
                        color: AppTheme.panel
                        border.color: AppTheme.border
                        Column {
                            id: aboutColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 4
                            Label {
                                text: qsTr("What it is for")
                                font.bold: true
                                font.pixelSize: 12
                                color: AppTheme.onSurfaceVariant
                            }
                            Label {
                                width: parent.width
                                text: screen.controller.aboutText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                lineHeight: 1.35
                                color: AppTheme.onSurface
                            }
                        }
                    }
                }
                delegate: WhoIsInThisChatRow {
                    width: ListView.view.width - 24
                    member: modelData
                    opens: screen.controller.opensPeople
                    onOpen: screen.controller.openPerson(modelData.id, modelData.name)
                }
            }

            // Pictures and videos: justified rows.
            ListView {
                id: grid
                objectName: "chat-media-rows"
                anchors.fill: parent
                visible: (screen.kind === "pictures" || screen.kind === "videos") && screen.controller.count > 0
                leftMargin: 6
                rightMargin: 6
                topMargin: 6
                bottomMargin: 16
                // Packed again whenever the kind's list or the width changes.
                model: visible ? (screen.controller.revision, screen.controller.gridRows(width)) : []
                delegate: Row {
                    objectName: "chat-media-row"
                    spacing: 3
                    height: modelData.height + 3
                    Repeater {
                        model: modelData.cells
                        Item {
                            id: cell
                            objectName: "chat-media-cell-" + modelData.id
                            width: modelData.width
                            height: modelData.height
                            Rectangle {
                                anchors.fill: parent
                                radius: 6
                                color: AppTheme.surfaceContainerHighest
                            }
                            ChatMediaImage {
                                anchors.fill: parent
                                facts: screen.controller
                                messageId: modelData.id
                                size: modelData.video ? "poster" : "thumb"
                                corners: ({ topLeft: 6, topRight: 6, bottomLeft: 6, bottomRight: 6 })
                            }
                            Rectangle {
                                visible: modelData.video
                                anchors.fill: parent
                                radius: 6
                                gradient: Gradient {
                                    GradientStop { position: 0.5; color: "transparent" }
                                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.45) }
                                }
                            }
                            PlayPauseGlyph {
                                visible: modelData.video
                                anchors.centerIn: parent
                                size: 34
                                color: "white"
                            }
                            Label {
                                visible: modelData.video && modelData.length !== ""
                                anchors.left: parent.left
                                anchors.bottom: parent.bottom
                                anchors.leftMargin: 5
                                anchors.bottomMargin: 4
                                text: modelData.length
                                color: "white"
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                            TapHandler {
                                onTapped: screen.controller.openMessage(modelData.id)
                                onLongPressed: screen.openMenu(modelData.id, cell)
                            }
                        }
                    }
                }
            }

            // Files, links and voice messages.
            ListView {
                objectName: "chat-" + screen.kind + "-list"
                anchors.fill: parent
                visible: (screen.kind === "files" || screen.kind === "links" || screen.kind === "voice") && screen.controller.count > 0
                topMargin: 6
                bottomMargin: 6
                model: visible ? screen.controller.rows : []
                delegate: Item {
                    id: row
                    objectName: "chat-info-row-" + modelData.id
                    width: ListView.view.width
                    height: Math.max(56, texts.implicitHeight + 16)
                    readonly property bool voice: screen.kind === "voice"
                    readonly property bool current: voice && VoicePlayback.currentId === modelData.id
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: AppTheme.border
                        visible: index < row.ListView.view.count - 1
                    }
                    TapHandler {
                        onTapped: {
                            if (row.voice)
                                screen.controller.tapVoice(modelData.id)
                            else if (screen.kind === "links")
                                screen.controller.openLinkOf(modelData.id)
                            else
                                screen.controller.openMessage(modelData.id)
                        }
                        onLongPressed: screen.openMenu(modelData.id, row.voice ? row : screen)
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        spacing: 14
                        Rectangle {
                            objectName: "chat-info-voice-button"
                            visible: row.voice
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            radius: 20
                            color: AppTheme.alpha(AppTheme.primary, row.current ? 0.9 : 0.16)
                            PlayPauseGlyph {
                                objectName: "chat-info-voice-glyph"
                                anchors.centerIn: parent
                                size: 16
                                pause: row.current && VoicePlayback.playing
                                color: row.current ? AppTheme.onPrimary : AppTheme.primary
                            }
                        }
                        Label {
                            visible: !row.voice
                            text: screen.kind === "links" ? "\uD83D\uDD17" : "\uD83D\uDCC1"
                            color: AppTheme.primary
                            font.pixelSize: 20
                        }
                        Column {
                            id: texts
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                width: parent.width
                                text: modelData.title
                                textFormat: Text.PlainText
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                font.bold: row.voice
                                font.underline: screen.kind === "links"
                                color: screen.kind === "links" ? AppTheme.primary : AppTheme.onSurface
                            }
                            Label {
                                width: parent.width
                                visible: text !== ""
                                text: modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pointSize: 11.5 * 0.75 // 11.5 px
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        ToolButton {
                            objectName: "chat-info-show-" + modelData.id
                            text: "\u21B5"
                            ToolTip.text: qsTr("Show in the conversation")
                            ToolTip.visible: hovered
                            onClicked: screen.controller.showInConversation(modelData.id)
                        }
                    }
                }
            }
        }
    }

    // The message menu against an item, in global coordinates (an empty rectangle before it has a size).
    function openMenu(messageId, item) {
        const at = item.width > 0 && item.height > 0 ? item.mapToGlobal(0, 0) : Qt.point(0, 0)
        const rect = item.width > 0 && item.height > 0 ? Qt.rect(at.x, at.y, item.width, item.height) : Qt.rect(0, 0, 0, 0)
        controller.menuFor(messageId, rect, screen)
    }
}
