import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The second sign-in screen, against the server already trusted: login or device request.
Item {
    id: screen
    objectName: "auth-page"

    property RoutePage page
    property AuthPageController controller: AuthPageController {}

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    function t(key) { return L10n.text(key, L10n.revision) }

    component ModeButton: AbstractButton {
        id: modeButton
        property bool request
        Layout.fillWidth: true
        Layout.fillHeight: true
        onClicked: screen.controller.switchMode(request)
        contentItem: Label {
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: screen.t(modeButton.request ? "auth.request" : "auth.login")
            color: screen.controller.requestMode === modeButton.request ? AppTheme.onPrimary : AppTheme.onSurface
            font.bold: true
        }
        background: Item {}
    }

    Cli004AuthWorkflowView {
        anchors.fill: parent
        trustedReady: screen.controller.trustedReady
        routeLabel: screen.controller.routeLabel
        diagnosticCode: screen.controller.diagnosticCode
        requestMode: screen.controller.requestMode
        onChangeSetup: screen.controller.openTrustedSetup()
        formCard: Component {
            AppCard {
                objectName: "auth-form-card"
                radius: 26
                implicitHeight: form.implicitHeight + 40

                ColumnLayout {
                    id: form
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        width: 72; height: 72; radius: 20
                        color: AppTheme.primary
                        Label { anchors.centerIn: parent; text: "\uD83C\uDF99"; font.pixelSize: 32; color: AppTheme.onPrimary }
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: screen.t("auth.title")
                        font: AppTheme.titleLarge
                        color: AppTheme.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: screen.t("auth.subtitle")
                        color: AppTheme.onSurfaceVariant
                    }

                    // Mode switcher with a sliding highlight.
                    Rectangle {
                        Layout.fillWidth: true
                        height: 48
                        radius: 24
                        color: AppTheme.inputFill
                        Rectangle {
                            width: parent.width / 2 - 4
                            height: parent.height - 8
                            y: 4
                            radius: 20
                            color: AppTheme.primary
                            x: (screen.controller.requestMode !== screen.LayoutMirroring.enabled) ? parent.width / 2 : 4
                            Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                        }
                        RowLayout {
                            anchors.fill: parent
                            spacing: 0
                            ModeButton { request: false; objectName: "auth-mode-login" }
                            ModeButton { request: true; objectName: "auth-mode-request" }
                        }
                    }

                    TextField {
                        objectName: "auth-full-name"
                        visible: screen.controller.requestMode
                        Layout.fillWidth: true
                        placeholderText: screen.t("auth.fullName")
                        text: screen.controller.name
                        onTextEdited: screen.controller.name = text
                        onAccepted: loginField.forceActiveFocus()
                    }
                    Label {
                        visible: screen.controller.requestMode && screen.controller.nameError.length > 0
                        text: screen.controller.nameError
                        color: AppTheme.error; font: AppTheme.bodySmall
                    }
                    TextField {
                        id: loginField
                        objectName: "auth-login"
                        Layout.fillWidth: true
                        placeholderText: screen.t(screen.controller.requestMode ? "auth.contact" : "auth.username")
                        text: screen.controller.login
                        onTextEdited: screen.controller.login = text
                        onAccepted: if (!screen.controller.requestMode) passwordField.forceActiveFocus()
                    }
                    Label {
                        objectName: "auth-login-error"
                        visible: screen.controller.loginError.length > 0
                        text: screen.controller.loginError
                        color: AppTheme.error; font: AppTheme.bodySmall
                    }
                    TextField {
                        id: passwordField
                        objectName: "auth-password"
                        visible: !screen.controller.requestMode
                        Layout.fillWidth: true
                        placeholderText: screen.t("auth.password")
                        echoMode: screen.controller.passwordHidden ? TextInput.Password : TextInput.Normal
                        text: screen.controller.password
                        onTextEdited: screen.controller.password = text
                        onAccepted: screen.controller.submit()
                        rightPadding: LayoutMirroring.enabled ? 12 : eye.width + 8
        leftPadding: LayoutMirroring.enabled ? eye.width + 8 : 12
                        ToolButton {
                            id: eye
                            objectName: "auth-password-eye"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.controller.passwordHidden ? "\u25C9" : "\u25CE"
                            onClicked: screen.controller.passwordHidden = !screen.controller.passwordHidden
                        }
                    }
                    Label {
                        objectName: "auth-password-error"
                        visible: !screen.controller.requestMode && screen.controller.passwordError.length > 0
                        text: screen.controller.passwordError
                        color: AppTheme.error; font: AppTheme.bodySmall
                    }

                    Rectangle {
                        objectName: "auth-status-banner"
                        visible: screen.controller.hasStatus
                        readonly property color tint: screen.controller.statusIsError ? AppTheme.error : AppTheme.primary
                        Layout.fillWidth: true
                        implicitHeight: statusRow.implicitHeight + 16
                        radius: 12
                        color: AppTheme.alpha(tint, 0.1)
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: screen.controller.statusMessage
                        RowLayout {
                            id: statusRow
                            anchors.fill: parent
                            anchors.margins: 8
                            Label {
                                text: screen.controller.statusIsLoading ? "\u231B" : (screen.controller.statusIsError ? "\uD83D\uDD12" : "\u2714")
                                color: parent.parent.tint
                            }
                            Label {
                                objectName: "auth-status-text"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                text: screen.controller.statusMessage
                                color: parent.parent.tint
                            }
                        }
                    }

                    Label {
                        visible: screen.controller.requestMode
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: screen.t("auth.approvalRequired")
                        color: AppTheme.onSurfaceVariant
                    }
                    Button {
                        objectName: "auth-forgot-password"
                        visible: !screen.controller.requestMode
                        Layout.alignment: Qt.AlignRight
                        flat: true
                        text: screen.t("auth.forgotPassword")
                        onClicked: screen.controller.forgotPassword()
                    }
                    Button {
                        objectName: "auth-submit"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 54
                        highlighted: true
                        enabled: !screen.controller.busy
                        text: screen.controller.busy ? "" : screen.t(screen.controller.requestMode ? "auth.submitRequest" : "auth.login") + "  \u2192"
                        onClicked: screen.controller.submit()
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 24; height: 24
                            running: screen.controller.busy
                            visible: running
                        }
                    }
                }
            }
        }
    }
}
