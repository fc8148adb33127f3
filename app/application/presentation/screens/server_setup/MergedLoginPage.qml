import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Server setup and sign-in: one server field, then sign in, continue as a guest, or ask to join.
Item {
    id: screen
    objectName: "merged-login-page"

    property RoutePage page
    // Made with the page; tests may hand one in.
    property MergedLoginController controller: MergedLoginController {}
    readonly property double windowWidth: Window.window ? Window.window.width : width
    readonly property bool watch: Responsive.isWatchDisplay(windowWidth)

    // "Cannot get through?": the connection check sheet opens for this address.
    signal connectionCheckRequested(string address)
    onConnectionCheckRequested: (address) => {
        const sheet = connectionCheckSheet.createObject(screen, { address: address })
        sheet.open()
    }
    Component {
        id: connectionCheckSheet
        ConnectionCheckSheet {}
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    Component.onCompleted: {
        controller.useServerConfig(page ? page.provided() : null)
        controller.open(page ? page.queryParameter("import") : "", page ? page.queryParameter("notice") : "")
        Qt.callLater(controller.sayWhyWeAreHere)
    }

    AppBackground { anchors.fill: parent }

    component FieldNote: Label {
        visible: text.length > 0
        color: AppTheme.error
        font: AppTheme.bodySmall
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        textFormat: Text.PlainText
    }

    component SecretField: TextField {
        property bool hidden: true
        echoMode: hidden ? TextInput.Password : TextInput.Normal
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        rightPadding: LayoutMirroring.enabled ? 12 : eye.width + 8
        leftPadding: LayoutMirroring.enabled ? eye.width + 8 : 12
        Layout.fillWidth: true
        signal toggled()
        ToolButton {
            id: eye
            objectName: parent.objectName + "-eye"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: parent.hidden ? "\u25C9" : "\u25CE"
            onClicked: parent.toggled()
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: body.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: body
            width: Math.min(scroller.width - 32, 440)
            x: (scroller.width - width) / 2
            y: 24
            spacing: 12

            // Header: the app mark, the name and the line under it.
            RowLayout {
                objectName: "merged-login-header"
                spacing: 12
                Layout.alignment: Qt.AlignHCenter
                Image {
                    id: mark
                    source: "qrc:/Zelmor/assets/images/ptt/ptt_icon.png"
                    sourceSize.width: screen.watch ? 34 : 46
                    Layout.preferredWidth: screen.watch ? 34 : 46
                    Layout.preferredHeight: Layout.preferredWidth
                    visible: status === Image.Ready
                }
                Label {
                    visible: mark.status !== Image.Ready
                    text: "\uD83D\uDCE1"
                    font.pixelSize: screen.watch ? 28 : 36
                }
                ColumnLayout {
                    spacing: 0
                    Label { text: "Zelmor"; font: AppTheme.headlineSmall; color: AppTheme.onSurface }
                    Label {
                        visible: !screen.watch
                        text: "Push-to-talk for your team"
                        color: AppTheme.onSurfaceVariant
                    }
                }
            }

            Pane {
                Layout.fillWidth: true
                padding: 18
                background: AppCard { radius: 20 }

                ColumnLayout {
                    width: parent.width
                    spacing: 10

                    TabBar {
                        id: tabs
                        objectName: "merged-login-tabs"
                        Layout.fillWidth: true
                        enabled: !screen.controller.busy
                        currentIndex: screen.controller.tab
                        onCurrentIndexChanged: screen.controller.tab = currentIndex
                        TabButton { objectName: "merged-login-tab-signin"; text: "\u2192  Sign in" }
                        TabButton { objectName: "merged-login-tab-join"; text: screen.watch ? "+  Join" : "+  Request to join" }
                    }

                    // The server field, shared by both tabs.
                    TextField {
                        id: serverField
                        objectName: "merged-login-server"
                        Layout.fillWidth: true
                        placeholderText: "Server URL"
                        text: screen.controller.serverText
                        onTextEdited: screen.controller.serverText = text
                        inputMethodHints: Qt.ImhNoPredictiveText
                        ToolTip.visible: activeFocus && text.length === 0
                        ToolTip.text: "panel.example.com/CODE, an IP, or a panel code"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "The server address your admin gave you. A short panel code also works."
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: AppTheme.onSurfaceVariant
                        font: AppTheme.bodySmall
                    }
                    FieldNote { objectName: "merged-login-server-error"; text: screen.controller.tab === 0 ? screen.controller.serverError : "" }

                    // Sign-in tab.
                    ColumnLayout {
                        visible: screen.controller.tab === 0
                        Layout.fillWidth: true
                        spacing: 10

                        Label {
                            visible: screen.controller.savedDomains.length > 0
                            text: "Saved accounts"
                            font.bold: true
                            color: AppTheme.onSurface
                        }
                        Flickable {
                            visible: screen.controller.savedDomains.length > 0
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(chips.implicitHeight, 156)
                            contentHeight: chips.implicitHeight
                            clip: true
                            Flow {
                                id: chips
                                width: parent.width
                                spacing: 8
                                Repeater {
                                    model: screen.controller.savedDomains
                                    Button {
                                        required property string modelData
                                        required property int index
                                        objectName: "merged-login-saved-" + index
                                        text: "\uD83D\uDC64 " + modelData
                                        font.capitalization: Font.MixedCase
                                        flat: true
                                        onClicked: screen.controller.chooseSavedDomain(modelData)
                                    }
                                }
                            }
                        }

                        TextField {
                            objectName: "merged-login-username"
                            Layout.fillWidth: true
                            placeholderText: "Username"
                            text: screen.controller.userName
                            onTextEdited: screen.controller.userName = text
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        }
                        FieldNote { objectName: "merged-login-username-error"; text: screen.controller.userNameError }
                        SecretField {
                            objectName: "merged-login-password"
                            placeholderText: "Password"
                            hidden: screen.controller.passwordHidden
                            text: screen.controller.password
                            onTextEdited: screen.controller.password = text
                            onToggled: screen.controller.passwordHidden = !screen.controller.passwordHidden
                            onAccepted: screen.controller.submit()
                        }
                        FieldNote { objectName: "merged-login-password-error"; text: screen.controller.passwordError }
                        CheckBox {
                            objectName: "merged-login-remember"
                            text: "Remember on this device"
                            checked: screen.controller.remember
                            onToggled: screen.controller.remember = checked
                        }
                        Button {
                            objectName: "merged-login-submit"
                            Layout.fillWidth: true
                            highlighted: true
                            enabled: !screen.controller.busy
                            text: screen.controller.busy ? "" : "Sign in"
                            onClicked: screen.controller.submit()
                            BusyIndicator {
                                anchors.centerIn: parent
                                width: 24; height: 24
                                running: screen.controller.busy
                                visible: running
                            }
                        }
                        Button {
                            objectName: "merged-login-cannot-connect"
                            Layout.alignment: Qt.AlignRight
                            flat: true
                            enabled: !screen.controller.busy
                            text: "Cannot get through?"
                            onClicked: screen.connectionCheckRequested(screen.controller.serverText.trim())
                        }
                        Button {
                            objectName: "merged-login-guest"
                            Layout.fillWidth: true
                            visible: screen.controller.guestButtonShown
                            enabled: !screen.controller.busy
                            text: "Continue as guest"
                            onClicked: screen.controller.guest()
                        }
                    }

                    // Request-to-join tab.
                    ColumnLayout {
                        visible: screen.controller.tab === 1
                        Layout.fillWidth: true
                        spacing: 10

                        TextField {
                            objectName: "merged-login-join-name"
                            Layout.fillWidth: true
                            placeholderText: "Your name"
                            text: screen.controller.name
                            onTextEdited: screen.controller.name = text
                        }
                        TextField {
                            objectName: "merged-login-join-email"
                            Layout.fillWidth: true
                            placeholderText: "Email"
                            text: screen.controller.email
                            onTextEdited: screen.controller.email = text
                            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
                        }
                        SecretField {
                            objectName: "merged-login-join-password"
                            placeholderText: "Choose a password"
                            hidden: screen.controller.joinPasswordHidden
                            text: screen.controller.joinPassword
                            onTextEdited: screen.controller.joinPassword = text
                            onToggled: screen.controller.joinPasswordHidden = !screen.controller.joinPasswordHidden
                        }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: AppTheme.onSurfaceVariant
                            text: "Your request goes to the operator of this server. Once they approve your device you can sign in with your email and this password."
                        }
                        Button {
                            objectName: "merged-login-join-submit"
                            Layout.fillWidth: true
                            highlighted: true
                            enabled: !screen.controller.busy
                            text: screen.controller.busy ? "" : "Send request"
                            onClicked: screen.controller.submitJoin()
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
}
