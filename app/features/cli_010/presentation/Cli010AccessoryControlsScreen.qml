import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Audio accessories the accessory service knows, connected now or remembered, with the PTT and
// SOS buttons learned for each. Everything shown comes from the service through the controller.
Item {
    id: screen
    objectName: "accessory-controls-screen"

    property RoutePage page
    property Cli010AccessoryControlsController controller: Cli010AccessoryControlsController {}
    readonly property bool watch: Responsive.isWatchDisplay(Window.window ? Window.window.width : width)

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    function tr(key) { return L10n.text(key, L10n.revision) }
    function fmt(key, values) { return L10n.format(key, values, L10n.revision) }

    // The service loads once the page has slid in, at the latest 700 ms after it showed.
    SettingsWarmUp {
        id: warmUp
        action: function() { screen.controller.warmUp() }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    component Tag: Pill {
        property color tint: AppTheme.onSurfaceVariant
        textColor: tint
        background: AppTheme.alpha(tint, AppTheme.dark ? 0.18 : 0.10)
    }

    component Panel: AppCard {
        default property alias content: panelColumn.data
        property alias spacing: panelColumn.spacing
        Layout.fillWidth: true
        implicitHeight: panelColumn.implicitHeight + 28
        ColumnLayout {
            id: panelColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 8
        }
    }

    component Notice: Rectangle {
        id: notice
        property string icon
        property string title
        property string message
        Layout.fillWidth: true
        implicitHeight: noticeRow.implicitHeight + 24
        radius: AppTheme.radius
        color: AppTheme.alpha(AppTheme.error, AppTheme.dark ? 0.22 : 0.10)
        border.color: AppTheme.alpha(AppTheme.error, 0.5)
        Row {
            id: noticeRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10
            Text { id: noticeIcon; text: notice.icon; font.pixelSize: 20; color: AppTheme.error }
            Column {
                width: noticeRow.width - noticeIcon.width - noticeRow.spacing
                spacing: 2
                Label {
                    width: parent.width
                    text: notice.title
                    font.bold: true
                    color: AppTheme.error
                    wrapMode: Text.Wrap
                }
                Label {
                    width: parent.width
                    text: notice.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurface
                }
            }
        }
    }

    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.topMargin: 6
        font.bold: true
        font.pixelSize: 15
        color: AppTheme.onSurface
    }

    component Placeholder: Panel {
        id: placeholder
        property string icon
        property string title
        property string hint
        property bool small: false
        Text {
            Layout.alignment: Qt.AlignHCenter
            color: AppTheme.onSurfaceVariant
            text: placeholder.icon
            font.pixelSize: placeholder.small ? 22 : 30
            opacity: 0.7
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: placeholder.title
            font.bold: true
            font.pixelSize: placeholder.small ? 13 : 15
            color: AppTheme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: placeholder.hint
            font.pixelSize: placeholder.small ? 12 : 13
            color: AppTheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }

    component MappingRow: RowLayout {
        id: mappingRow
        property string action
        property string label
        Layout.fillWidth: true
        spacing: 8
        Label {
            text: mappingRow.action
            font.bold: true
            color: AppTheme.onSurfaceVariant
            Layout.preferredWidth: 44
        }
        Label {
            Layout.fillWidth: true
            text: mappingRow.label.length > 0 ? mappingRow.label : screen.tr("accessory.notAssigned")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.bold: mappingRow.label.length > 0
            color: mappingRow.label.length > 0 ? AppTheme.onSurface : AppTheme.onSurfaceVariant
            opacity: mappingRow.label.length > 0 ? 1 : 0.75
        }
    }

    component AccessoryCard: Panel {
        id: card
        required property var device
        objectName: "accessory-card-" + device.stableId
        readonly property string typeIcon: ({
            "wiredHeadset": "\uD83C\uDFA7",
            "usbAudio": "\uD83D\uDD0A",
            "usbDevice": "\uD83D\uDD0C",
            "bluetoothA2dp": "\uD83D\uDCE1",
            "bluetoothSco": "\uD83D\uDCE1",
            "mediaButton": "\u23EF\uFE0F"
        })[device.connectionType] || "\u2754"

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text { text: card.typeIcon; font.pixelSize: 24; color: AppTheme.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: card.device.displayName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.bold: true
                    font.pixelSize: 15
                    color: AppTheme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: card.device.transportLabel
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                }
            }
            Tag {
                icon: card.device.connected ? "\uD83D\uDD17" : "\uD83D\uDD58"
                text: screen.tr(card.device.connected ? "accessory.connected" : "accessory.remembered")
                tint: card.device.connected ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Tag { visible: card.device.hasAudio; text: screen.tr("accessory.audio") }
            Tag { visible: card.device.hasMic; text: screen.tr("accessory.mic") }
            Tag { visible: card.device.hasMediaButtons; text: screen.tr("accessory.mediaButtons") }
            Tag {
                visible: card.device.usbVendorId >= 0 && card.device.usbProductId >= 0
                text: screen.fmt("accessory.usbIds", { "vendor": card.device.usbVendorId, "product": card.device.usbProductId })
            }
        }
        Label {
            objectName: "accessory-details-" + card.device.stableId
            Layout.fillWidth: true
            visible: card.device.detailsLine.length > 0
            text: card.device.detailsLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 11
            color: AppTheme.onSurfaceVariant
        }
        MappingRow { action: screen.tr("accessory.ptt"); label: card.device.pttLabel }
        MappingRow { action: screen.tr("accessory.sos"); label: card.device.sosLabel }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "accessory-set-ptt-" + card.device.stableId
                text: screen.tr("accessory.setPtt")
                enabled: card.device.connected
                flat: true
                onClicked: screen.openLearningSheet(card.device.stableId, "ptt")
            }
            Button {
                objectName: "accessory-set-sos-" + card.device.stableId
                text: screen.tr("accessory.setSos")
                enabled: card.device.connected
                flat: true
                onClicked: screen.openLearningSheet(card.device.stableId, "sos")
            }
            Button {
                objectName: "accessory-forget-" + card.device.stableId
                visible: card.device.canForget
                text: screen.tr("accessory.forget")
                flat: true
                ink: AppTheme.error
                onClicked: screen.controller.forget(card.device.stableId)
            }
        }
    }

    function openLearningSheet(stableId, action) {
        controller.startLearning(stableId, action)
        learningSheet.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppSectionHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            title: screen.tr("accessory.title")
            onBack: function() { AppRouter.pop() }
            ToolButton {
                objectName: "accessory-refresh"
                text: "\u21BB"
                font.pixelSize: 20
                ToolTip.visible: hovered
                ToolTip.text: screen.tr("accessory.refresh")
                Accessible.name: screen.tr("accessory.refresh")
                onClicked: screen.controller.refresh()
            }
        }

        Flickable {
            id: scroller
            objectName: "accessory-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // Scrollable even when short, so that pulling down refreshes.
            flickableDirection: Flickable.VerticalFlick
            contentHeight: body.implicitHeight + 32
            onDragEnded: if (contentY < -72) screen.controller.refresh()

            ColumnLayout {
                id: body
                x: 16
                y: 12
                width: Math.min(scroller.width - 32, 720)
                spacing: 10

                Panel {
                    objectName: "accessory-summary"
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        Text { text: "\uD83C\uDFA7"; font.pixelSize: 28; color: AppTheme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: screen.tr("accessory.summaryTitle")
                                font.bold: true
                                font.pixelSize: 16
                                color: AppTheme.onSurface
                            }
                            Label {
                                objectName: "accessory-summary-counts"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: screen.fmt("accessory.summaryCounts", {
                                    "connected": screen.controller.connectedDevices.length,
                                    "remembered": screen.controller.rememberedDevices.length })
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Tag {
                            objectName: "accessory-active-ptt"
                            text: screen.fmt("accessory.activePtt", { "label": screen.controller.activePttLabel.length > 0
                                ? screen.controller.activePttLabel : screen.tr("accessory.notAssigned") })
                            tint: AppTheme.primary
                        }
                        Tag {
                            objectName: "accessory-active-sos"
                            text: screen.fmt("accessory.activeSos", { "label": screen.controller.activeSosLabel.length > 0
                                ? screen.controller.activeSosLabel : screen.tr("accessory.notAssigned") })
                            tint: AppTheme.error
                        }
                        Tag { text: screen.tr("accessory.pressAndHold") }
                    }
                }

                Repeater {
                    model: screen.controller.permissionMessages
                    Notice {
                        required property string modelData
                        required property int index
                        objectName: "accessory-notice-permission-" + index
                        icon: "\uD83D\uDEAB"
                        title: screen.tr("accessory.permissionLimited")
                        message: modelData
                    }
                }

                Notice {
                    objectName: "accessory-notice-error"
                    visible: screen.controller.loadError.length > 0
                    icon: "\u26A0\uFE0F"
                    title: screen.tr("accessory.serviceUnavailable")
                    message: screen.controller.loadError
                }

                SectionTitle {
                    objectName: "accessory-connected-header"
                    text: screen.fmt("accessory.connectedHeader", { "count": screen.controller.connectedDevices.length })
                }
                BusyIndicator {
                    objectName: "accessory-connected-loading"
                    visible: screen.controller.loading
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                Repeater {
                    model: screen.controller.loading ? [] : screen.controller.connectedDevices
                    AccessoryCard { required property var modelData; device: modelData }
                }
                Placeholder {
                    objectName: "accessory-connected-empty"
                    visible: !screen.controller.loading && screen.controller.connectedDevices.length === 0
                    icon: "\uD83C\uDFA7"
                    title: screen.tr("accessory.noConnected")
                    hint: screen.tr("accessory.noConnectedHint")
                }

                SectionTitle {
                    objectName: "accessory-remembered-header"
                    text: screen.fmt("accessory.rememberedHeader", { "count": screen.controller.rememberedDevices.length })
                }
                Repeater {
                    model: screen.controller.rememberedDevices
                    AccessoryCard { required property var modelData; device: modelData }
                }
                Placeholder {
                    objectName: "accessory-remembered-empty"
                    visible: screen.controller.rememberedDevices.length === 0
                    small: true
                    icon: "\uD83D\uDD58"
                    title: screen.tr("accessory.noRemembered")
                    hint: screen.tr("accessory.noRememberedHint")
                }
            }
        }
    }

    // The press-to-assign sheet: a dialog on wide windows, a bottom sheet otherwise.
    Popup {
        id: learningSheet
        objectName: "accessory-learning-sheet"
        readonly property bool wide: screen.width >= 600
        readonly property string status: screen.controller.learningStatus
        parent: Overlay.overlay
        modal: true
        dim: true
        focus: true
        // The overlay is outside the page, so the page's style is set again here.
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Material.accent: AppTheme.primary
        width: wide ? Math.min(480, screen.width - 48) : (parent ? parent.width : screen.width)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (wide ? (parent.height - height) / 2 : parent.height - height) : 0
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: screen.controller.sheetClosed()

        background: Rectangle {
            color: AppTheme.dialogSurface
            radius: 18
            border.color: AppTheme.border
            Rectangle {
                // Square bottom corners for the bottom sheet.
                visible: !learningSheet.wide
                anchors.bottom: parent.bottom
                width: parent.width
                height: 18
                color: parent.color
            }
        }

        contentItem: ColumnLayout {
            spacing: 12
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            RowLayout {
                spacing: 12
                Layout.fillWidth: true
                Text {
                    text: learningSheet.status === "saved" ? "\u2705"
                        : learningSheet.status === "waiting" ? "\u25C9" : "\u2139\uFE0F"
                    color: AppTheme.primary
                    font.pixelSize: 26
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: screen.fmt("accessory.learnTitle", { "action": screen.controller.sheetAction })
                        font.bold: true
                        font.pixelSize: 17
                        color: AppTheme.onSurface
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: screen.controller.sheetDeviceName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }
            Label {
                objectName: "accessory-sheet-message"
                Layout.fillWidth: true
                text: screen.controller.learningMessage.length > 0 ? screen.controller.learningMessage
                                                                   : screen.tr("accessory.pressPrompt")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.onSurface
            }
            ColumnLayout {
                visible: screen.controller.showAccessibilityPrompt
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: screen.tr("accessory.accessibilityHint")
                    wrapMode: Text.Wrap
                    color: AppTheme.onSurfaceVariant
                }
                Button {
                    text: screen.tr("accessory.openAccessibility")
                    onClicked: screen.controller.openAccessibilitySettings()
                }
            }
            Tag {
                visible: screen.controller.detectedLabel.length > 0
                icon: "\u2328"
                text: screen.controller.detectedLabel
                tint: AppTheme.primary
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "accessory-sheet-restart"
                    visible: learningSheet.status !== "saved"
                    flat: true
                    text: screen.tr("accessory.restart")
                    onClicked: screen.controller.restartLearning()
                }
                Button {
                    objectName: "accessory-sheet-cancel"
                    flat: true
                    font.bold: true
                    text: learningSheet.status === "saved" ? screen.tr("accessory.close") : screen.tr("action.cancel")
                    onClicked: {
                        screen.controller.cancelLearning()
                        learningSheet.close()
                    }
                }
            }
        }
    }
}
