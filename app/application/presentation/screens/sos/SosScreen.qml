import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The SOS countdown: a few seconds to cancel before the live SOS starts.
Item {
    id: screen
    objectName: "sosScreen"

    property RoutePage page
    property SosScreenController controller: SosScreenController {
        objectName: "sosScreenController"
        onLeave: (where) => screen.leave(where)
    }
    readonly property double windowWidth: Window.window ? Window.window.width : width
    readonly property bool watch: Responsive.isWatchDisplay(windowWidth)

    function leave(where) {
        if (where === "sos_speak")
            AppRouter.replaceTop("sos_speak")
        else if (where === "close" && AppRouter.depth > 1)
            AppRouter.pop()
        else
            AppRouter.go("ptt")
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: Qt.callLater(controller.start)

    AppBackground { anchors.fill: parent }
    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.3) }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: screen.watch ? 12 : 24

        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Label { text: "\u260E\uFE0E"; font.pixelSize: screen.watch ? 22 : 36; color: AppTheme.onSurface }
            Label {
                objectName: "sosTitle"
                text: L10n.text("sos.title", L10n.revision)
                font.pixelSize: screen.watch ? 14 : 18
                font.bold: true
                color: AppTheme.onSurface
            }
        }
        Item { Layout.fillHeight: true }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            Layout.alignment: Qt.AlignHCenter
            text: L10n.text("sos.countdownMessage", L10n.revision)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: screen.watch ? 11 : 15
            color: AppTheme.alpha(AppTheme.onSurface, 0.7)
        }
        Item { Layout.fillHeight: true }
        Label {
            id: figure
            objectName: "sosSeconds"
            Layout.alignment: Qt.AlignHCenter
            text: screen.controller.seconds
            font.pixelSize: screen.watch ? 56 : 100
            font.bold: true
            color: AppTheme.onSurface
            onTextChanged: scaleIn.restart()
            NumberAnimation on scale { id: scaleIn; from: 0.6; to: 1; duration: 300; easing.type: Easing.OutBack }
        }
        Item { Layout.fillHeight: true }
        Button {
            id: cancel
            objectName: "sosCancel"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.text("action.cancel", L10n.revision)
            leftPadding: 24; rightPadding: 24
            background: Rectangle { radius: 10; color: cancel.down ? Qt.darker(AppTheme.primary, 1.15) : AppTheme.primary }
            contentItem: Label {
                text: "\u2715  " + cancel.text
                color: AppTheme.onPrimary
                horizontalAlignment: Text.AlignHCenter
                font.bold: true
            }
            onClicked: screen.controller.cancelAndClose()
        }
        Item { Layout.fillHeight: true }
    }
}
