import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Choose your own password after the server set one for you. Back never pops this screen.
Item {
    id: screen
    objectName: "change-password-screen"

    property RoutePage page
    property ChangePasswordController controller: ChangePasswordController {}
    readonly property double windowWidth: Window.window ? Window.window.width : width
    readonly property double windowHeight: Window.window ? Window.window.height : height
    readonly property bool watch: Responsive.isWatchDisplay(windowWidth)

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; screen.controller.back() }
    Keys.onEscapePressed: (event) => { event.accepted = true; screen.controller.back() }

    AppBackground { anchors.fill: parent }

    component PasswordField: ColumnLayout {
        id: fieldBox
        property alias label: input.placeholderText
        property alias text: input.text
        property bool shown: false
        property string error
        signal edited(string text)
        signal toggled()
        signal accepted()
        property alias input: input
        Layout.fillWidth: true
        spacing: 4
        TextField {
            id: input
            objectName: fieldBox.objectName + "-input"
            Layout.fillWidth: true
            echoMode: fieldBox.shown ? TextInput.Normal : TextInput.Password
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
            rightPadding: LayoutMirroring.enabled ? 12 : eye.width + 8
        leftPadding: LayoutMirroring.enabled ? eye.width + 8 : 12
            onTextEdited: fieldBox.edited(text)
            onAccepted: fieldBox.accepted()
            ToolButton {
                id: eye
                objectName: fieldBox.objectName + "-eye"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: fieldBox.shown ? "\u25CE" : "\u25C9"
                ToolTip.visible: hovered
                ToolTip.text: L10n.text(fieldBox.shown ? "password.hide" : "password.show", L10n.revision)
                onClicked: fieldBox.toggled()
            }
        }
        Label {
            objectName: fieldBox.objectName + "-error"
            visible: fieldBox.error.length > 0
            text: fieldBox.error
            color: AppTheme.error
            font: AppTheme.bodySmall
            textFormat: Text.PlainText
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * column.y
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            readonly property double sidePad: screen.watch ? screen.windowWidth * 0.11 : 24
            width: Math.min(scroller.width - 2 * sidePad, 420)
            x: (scroller.width - width) / 2
            y: screen.watch ? screen.windowHeight * 0.09 : 32
            spacing: screen.watch ? 8 : 14

            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "\uD83D\uDD12"
                color: AppTheme.primary
                font.pixelSize: screen.watch ? 32 : 48
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.text("password.title", L10n.revision)
                font.pixelSize: screen.watch ? 18 : 22
                font.bold: true
                color: AppTheme.onSurface
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.text("password.reason", L10n.revision)
                color: AppTheme.onSurfaceVariant
            }
            PasswordField {
                objectName: "change-password-new"
                label: L10n.text("password.new", L10n.revision)
                text: screen.controller.newPassword
                shown: screen.controller.showNew
                error: screen.controller.newPasswordError
                onEdited: (t) => screen.controller.newPassword = t
                onToggled: screen.controller.showNew = !screen.controller.showNew
                onAccepted: confirmField.input.forceActiveFocus()
            }
            PasswordField {
                id: confirmField
                objectName: "change-password-confirm"
                label: L10n.text("password.confirm", L10n.revision)
                text: screen.controller.confirmation
                shown: screen.controller.showConfirmation
                error: screen.controller.confirmationError
                onEdited: (t) => screen.controller.confirmation = t
                onToggled: screen.controller.showConfirmation = !screen.controller.showConfirmation
                onAccepted: screen.controller.submit()
            }
            Rectangle {
                objectName: "change-password-failure"
                visible: screen.controller.lastOutcome.length > 0
                Layout.fillWidth: true
                implicitHeight: failureRow.implicitHeight + 20
                radius: 12
                color: AppTheme.alpha(AppTheme.error, 0.14)
                RowLayout {
                    id: failureRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    Label { text: "\u26A0"; color: AppTheme.error }
                    Label {
                        objectName: "change-password-failure-text"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: screen.controller.failureKey.length > 0 ? L10n.text(screen.controller.failureKey, L10n.revision) : ""
                        color: AppTheme.onSurface
                        textFormat: Text.PlainText
                    }
                }
            }
            Button {
                objectName: "change-password-save"
                Layout.fillWidth: true
                Layout.minimumHeight: 48
                highlighted: true
                enabled: !screen.controller.busy
                text: screen.controller.busy ? "" : L10n.text(screen.controller.retryLabel ? "action.retry" : "password.save", L10n.revision)
                onClicked: screen.controller.submit()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24; height: 24
                    running: screen.controller.busy
                    visible: running
                }
            }
            Button {
                objectName: "change-password-back"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                enabled: !screen.controller.busy
                opacity: 0.75
                text: L10n.text("password.backToSignIn", L10n.revision)
                onClicked: screen.controller.leaveForSignIn()
            }
        }
    }
}
