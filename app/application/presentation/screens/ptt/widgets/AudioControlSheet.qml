import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Where the channel's sound plays, the speaker cut and the app's notification sounds.
AdaptiveModal {
    id: sheet
    property bool speakerCut: false
    signal speakerCutToggled(bool cut)
    signal routeChosen(int route)
    objectName: "ptt-audio-sheet"
    maxWidth: 420

    // Lives while the sheet is open, so each opening loads the outputs afresh.
    property AudioControlSheetState sheetState: null
    property bool speakerCutShown: false
    onAboutToShow: {
        speakerCutShown = speakerCut
        sheetState = stateComponent.createObject(sheet)
    }
    onClosed: { if (sheetState) sheetState.destroy(); sheetState = null }
    Component {
        id: stateComponent
        AudioControlSheetState { onChosen: function(route) { sheet.routeChosen(route) } }
    }

    function routeSymbol(route) { return PttViews.audioRouteSymbol(route) }

    contentComponent: Component {
    Item {
    implicitHeight: sheetColumn.implicitHeight
    // The modal lives in the window's overlay, outside the page's mirroring.
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    ColumnLayout {
        id: sheetColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 6
        Item { implicitHeight: 6; Layout.fillWidth: true }
        Row {
            spacing: 8
            Text { text: "\u{1F39A}\uFE0E"; font.pixelSize: 18; color: AppTheme.onSurface }
            Text { text: "Audio"; font.pixelSize: 18; font.bold: true; color: AppTheme.onSurface }
        }
        Text { text: "Where sound plays"; font.pixelSize: 12; font.bold: true; color: AppTheme.onSurfaceVariant; Layout.topMargin: 6 }
        BusyIndicator { visible: !sheet.sheetState || sheet.sheetState.loading; running: visible; Layout.alignment: Qt.AlignHCenter }
        Repeater {
            model: sheet.sheetState && !sheet.sheetState.loading ? sheet.sheetState.options : []
            delegate: ItemDelegate {
                objectName: "ptt-audio-output-" + index
                Layout.fillWidth: true
                highlighted: modelData.current
                contentItem: RowLayout {
                    spacing: 10
                    Text { text: sheet.routeSymbol(modelData.route); font.pixelSize: 18; color: AppTheme.onSurface }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.onSurface
                    }
                    Text { visible: modelData.current; objectName: "ptt-audio-output-check"; text: "\u2713"; color: AppTheme.primary; font.bold: true }
                }
                onClicked: sheet.sheetState.choose(index)
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.border }
        SwitchRow {
            objectName: "ptt-audio-speaker-cut"
            title: "Cut phone speaker"
            line: "Silence the phone output right now."
            checked: sheet.speakerCutShown
            danger: true
            onToggledTo: function(value) { sheet.speakerCutShown = value; sheet.speakerCutToggled(value) }
        }
        SwitchRow {
            objectName: "ptt-audio-silence-notifications"
            title: "Silence app notifications"
            line: "Stop this app's notification sounds."
            checked: sheet.sheetState ? sheet.sheetState.notificationsSilenced : false
            onToggledTo: function(value) { if (sheet.sheetState) sheet.sheetState.setNotificationsSilenced(value) }
        }
        Item { implicitHeight: 10; Layout.fillWidth: true }
    }
    }
    }

    component SwitchRow: RowLayout {
        id: switchRow
        property string title
        property string line
        property bool checked
        property bool danger: false
        signal toggledTo(bool value)
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text { Layout.fillWidth: true; text: switchRow.title; color: switchRow.danger && switchRow.checked ? AppTheme.error : AppTheme.onSurface; font.pixelSize: 14; wrapMode: Text.Wrap }
            Text { Layout.fillWidth: true; text: switchRow.line; color: AppTheme.onSurfaceVariant; font.pixelSize: 12; wrapMode: Text.Wrap }
        }
        Switch {
            objectName: switchRow.objectName + "-switch"
            checked: switchRow.checked
            onToggled: switchRow.toggledTo(checked)
        }
    }
}
