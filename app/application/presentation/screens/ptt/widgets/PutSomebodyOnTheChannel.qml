import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The ask-somebody sheet: find anybody of the branch by name or id and ask them onto the joined
// channel. Closed by dragging it down, a tap outside it, or Escape.
Popup {
    id: sheet
    objectName: "askSomebodySheet"

    property string channelName
    property PutSomebodyOnTheChannelState sheetState: PutSomebodyOnTheChannelState {
        objectName: "askSomebodyState"
        channelName: sheet.channelName
    }
    // Lifted above an on-screen keyboard while one is shown.
    readonly property real keyboardLift: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    width: parent ? Math.min(parent.width, 640) : 420
    height: parent ? parent.height * 0.72 : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - keyboardLift : 0
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Overlay.modal: Rectangle { color: AppTheme.scrim }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
    onOpened: search.forceActiveFocus()
    onClosed: sheetState.close()

    background: Item {
        // Rounded top corners only: the lower corners are squared off by the second rectangle.
        Rectangle { anchors.fill: parent; radius: 24; color: AppTheme.dialogSurface }
        Rectangle {
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            height: 24
            color: AppTheme.dialogSurface
        }
    }

    contentItem: ColumnLayout {
        spacing: 10
        // Popups live in the window's overlay, outside the page's direction.
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true

        Item {
            objectName: "ask-somebody-handle"
            Layout.fillWidth: true
            Layout.preferredHeight: 22
            Rectangle {
                anchors.centerIn: parent
                width: 36; height: 4; radius: 2
                color: AppTheme.alpha(AppTheme.onSurface, 0.3)
            }
            // Dragged down by more than 80 px, the sheet goes.
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                onActiveChanged: if (!active && translation.y > 80) sheet.close()
            }
        }
        Label {
            objectName: "ask-somebody-heading"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            text: sheet.sheetState.heading
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppTheme.onSurface
        }
        TextField {
            id: search
            objectName: "ask-somebody-search"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            placeholderText: "Search everybody by name or ID"
            leftPadding: 40
            inputMethodHints: Qt.ImhNoPredictiveText
            EnterKey.type: Qt.EnterKeySearch
            onTextChanged: sheet.sheetState.search(text)
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "\u{1F50D}\uFE0E"
                font.pixelSize: 16
                color: AppTheme.onSurfaceVariant
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "ask-somebody-searching"
                anchors.centerIn: parent
                running: visible
                visible: sheet.sheetState.view === "progress"
            }
            Label {
                objectName: "ask-somebody-nobody"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: sheet.sheetState.view === "nobody"
                text: sheet.sheetState.nobodyText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
            }
            Label {
                objectName: "ask-somebody-hint"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: sheet.sheetState.view === "hint"
                text: "Type a name to find anybody on this branch, whichever team they are on."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: AppTheme.onSurfaceVariant
            }
            ListView {
                id: results
                objectName: "ask-somebody-results"
                anchors.fill: parent
                visible: sheet.sheetState.view === "results"
                clip: true
                // By count: an ask updates its row in place and the list keeps its place.
                model: sheet.sheetState.resultCount
                // Scrolling the list puts the keyboard away.
                onMovementStarted: Qt.inputMethod.hide()
                delegate: Item {
                    id: row
                    required property int index
                    readonly property var modelData: sheet.sheetState.results[index] || ({ id: 0, name: "", team: "", initial: "", asked: false })
                    objectName: "ask-somebody-row-" + modelData.id
                    width: ListView.view.width
                    height: 64

                    Rectangle {
                        visible: row.index > 0
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.leftMargin: 72
                        anchors.right: parent.right
                        height: 1
                        color: AppTheme.alpha(AppTheme.onSurface, 0.1)
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 16
                        Rectangle {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            radius: 20
                            color: AppTheme.alpha(AppTheme.primary, 0.18)
                            Label {
                                objectName: "ask-somebody-badge-" + row.modelData.id
                                anchors.centerIn: parent
                                text: row.modelData.initial
                                textFormat: Text.PlainText
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                color: AppTheme.primary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: AppTheme.onSurface
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: row.modelData.team.length > 0
                                text: row.modelData.team
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: AppTheme.bodySmall
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        Label {
                            objectName: "ask-somebody-asked-" + row.modelData.id
                            visible: row.modelData.asked
                            text: "\u2713"
                            font.pixelSize: 22
                            color: AppTheme.primary
                        }
                        Button {
                            objectName: "ask-somebody-ask-" + row.modelData.id
                            visible: !row.modelData.asked
                            text: "Ask"
                            // Tonal: a light primary fill without a border.
                            flat: true
                            focusPolicy: Qt.NoFocus
                            fill: AppTheme.alpha(AppTheme.primary, 0.16)
                            ink: AppTheme.textAction
                            onClicked: sheet.sheetState.ask(row.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
