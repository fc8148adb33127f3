import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Zelmor

// The Me tab: the restriction notice, the user's card, the accounts on this device, the way-ins
// (settings, call history, report, notices) and "Sign out". At most 720 wide, centred at the top.
FocusScope {
    id: tab
    objectName: "me-tab"

    // The frame the tab stands in, found through its parents.
    readonly property PttHomeShellState frame: {
        for (let p = parent; p; p = p.parent)
            if (p.objectName === "ptt-home-shell")
                return p.frame
        return null
    }
    readonly property MeTabController controller: me

    MeTabController {
        id: me
        frame: tab.frame
        onChoiceSheetOpened: (sheet) => { choiceModal.sheet = sheet; choiceModal.open() }
        onAboutYouSheetOpened: (sheet) => { aboutModal.sheet = sheet; aboutModal.open() }
        onPictureFileAsked: picturePicker.open()
        onCropSheetOpened: (sheet) => { cropModal.sheet = sheet; cropModal.open() }
        onPicturesToLookAt: (pictures, title, subtitle) => ownPictures.open(pictures, title, subtitle, 0)
    }
    Component.onCompleted: me.loadAccounts()
    Component.onDestruction: me.shown = false

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Flickable {
        id: scroller
        objectName: "me-scroll"
        anchors.fill: parent
        contentWidth: width
        // Room below the last item for the bottom navigation that floats over the page.
        contentHeight: column.implicitHeight + 140
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 32, 720)
            x: (scroller.width - width) / 2
            y: 16
            spacing: 14

            RestrictionNotice {
                Layout.fillWidth: true
                visible: implicitHeight > 0
            }

            MeUserCard {
                Layout.fillWidth: true
                me: me
            }

            MeAccountsSection {
                Layout.fillWidth: true
                me: me
                onRemoveAsked: (accountId) => {
                    removeDialog.accountId = accountId
                    removeDialog.question = me.removeQuestion(accountId)
                    removeDialog.open()
                }
            }

            Label {
                text: L10n.text("ptt.settings", L10n.revision)
                font.bold: true
                font.pixelSize: 15
                color: AppTheme.onSurface
                Layout.topMargin: 6
            }

            AppCard {
                Layout.fillWidth: true
                implicitHeight: tiles.implicitHeight + 12
                radius: 18
                ColumnLayout {
                    id: tiles
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 6
                    spacing: 0
                    MeSettingsTile {
                        objectName: "me-tile-settings"
                        symbol: "\u2699\uFE0E"
                        title: L10n.text("ptt.appSettings", L10n.revision)
                        subtitle: L10n.text("ptt.appSettingsSubtitle", L10n.revision)
                        onClicked: me.openSettings()
                    }
                    MeSettingsTile {
                        objectName: "me-tile-calls"
                        symbol: "\u260E\uFE0E"
                        title: "Call history"
                        subtitle: "Your recent calls"
                        onClicked: me.openCallHistory()
                    }
                    MeSettingsTile {
                        objectName: "me-tile-report"
                        symbol: "\u2691\uFE0E"
                        title: "Report a problem"
                        subtitle: "Tell us about the app, a channel, or anything"
                        onClicked: reportModal.open()
                    }
                    MeSettingsTile {
                        objectName: "me-tile-notices"
                        symbol: "\u{1F4E2}\uFE0E"
                        title: L10n.text("ptt.notices", L10n.revision)
                        subtitle: L10n.text("ptt.noticesSubtitle", L10n.revision)
                        redDot: tab.frame ? tab.frame.meNews : false
                        onClicked: me.openNotices()
                    }
                }
            }

            Button {
                id: signOutButton
                objectName: "me-sign-out"
                Layout.fillWidth: true
                implicitHeight: 54
                onClicked: me.signOut(tab)
                background: Rectangle {
                    radius: 16
                    color: signOutButton.hovered ? AppTheme.alpha(AppTheme.error, 0.16) : AppTheme.alpha(AppTheme.error, 0.10)
                    border.color: AppTheme.alpha(AppTheme.error, 0.5)
                }
                contentItem: Row {
                    spacing: 10
                    Label {
                        width: Math.max(0, (signOutButton.availableWidth - words.implicitWidth - 30) / 2)
                    }
                    Label {
                        text: "\u21E5"
                        font.pixelSize: 18
                        font.bold: true
                        color: AppTheme.error
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        id: words
                        text: L10n.text("ptt.logOut", L10n.revision)
                        maximumLineCount: 1
                        font.bold: true
                        color: AppTheme.error
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    MeRemoveAccountDialog {
        id: removeDialog
        onConfirmed: (accountId) => me.removeAccount(accountId)
    }

    // The own picture's sheets: each is handed the state the controller made for it, and a
    // dismissal is the sheet's own close.
    AdaptiveModal {
        id: choiceModal
        objectName: "me-choice-modal"
        property AvatarChoiceSheetState sheet
        maxWidth: 460
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        contentComponent: AvatarChoiceSheet { sheet: choiceModal.sheet }
        onFinished: if (sheet) sheet.close()
    }
    Connections {
        target: choiceModal.sheet
        function onAnswered() { choiceModal.close() }
    }
    AdaptiveModal {
        id: aboutModal
        objectName: "me-about-modal"
        property AboutYouSheetState sheet
        maxWidth: 560
        contentComponent: AboutYouSheet {
            sheet: aboutModal.sheet
            avatar: MeOwnPicture { me: tab.controller; size: 72 }
            onPickPicture: me.changePicture()
        }
        onFinished: if (sheet) sheet.cancel()
    }
    Connections {
        target: aboutModal.sheet
        function onAnswered() { aboutModal.close() }
    }
    AdaptiveModal {
        id: cropModal
        objectName: "me-crop-modal"
        property PictureCropSheetState sheet
        maxWidth: 420
        contentComponent: PictureCropSheet { sheet: cropModal.sheet }
        onFinished: if (sheet) sheet.cancel()
    }
    Connections {
        target: cropModal.sheet
        function onAnswered() { cropModal.close() }
    }
    FileDialog {
        id: picturePicker
        objectName: "me-picture-picker"
        nameFilters: [L10n.text("report.pictureFilter", L10n.revision) + " (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"]
        fileMode: FileDialog.OpenFile
        onAccepted: me.pictureFileChosen(selectedFile)
    }
    PictureViewer { id: ownPictures }

    AdaptiveModal {
        id: reportModal
        objectName: "me-report-modal"
        maxWidth: 560
        contentComponent: ReportComposerSheet {
            initialKind: "app"
            onDone: (sent) => reportModal.finish(sent)
        }
        onFinished: (value) => me.reportAnswered(value)
    }
}
