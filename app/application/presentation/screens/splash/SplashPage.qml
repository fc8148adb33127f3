import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// One onboarding page, laid out by the space it gets: side by side when wide, one above the
// other otherwise, and the compact page on a watch-sized window.
Item {
    id: page
    required property var item
    required property int index
    // The compact form's page area: window size and the page area's top; null in the normal form.
    property var watchArea: null

    readonly property bool watch: watchArea !== null
    readonly property bool sideBySide: !watch && width >= 720 && width > height
    // Stacked form.
    readonly property double stackWidth: Math.min(width, 520)
    readonly property double stageRoom: Math.min(0.66 * stackWidth, 0.42 * height)
    readonly property bool stackShowsStage: stageRoom >= 108
    readonly property string layoutName: watch ? "compact" : sideBySide ? "side" : stackShowsStage ? "stacked" : "copy"

    component Copy: ColumnLayout {
        property bool large: false
        spacing: 0
        Label {
            objectName: "splash-kicker-" + page.index
            Layout.fillWidth: true
            text: page.item.kicker.toUpperCase()
            color: AppTheme.primary
            font.bold: true
            font.letterSpacing: 1.6
            font.pixelSize: 13
        }
        Item { implicitHeight: 12 }
        Label {
            objectName: "splash-headline-" + page.index
            Layout.fillWidth: true
            text: page.item.headline
            wrapMode: Text.Wrap
            font.weight: 600
            font.pixelSize: large ? 40 : 30
            lineHeight: 1.12
            color: AppTheme.onSurface
        }
        Item { implicitHeight: 16 }
        Label {
            Layout.fillWidth: true
            text: page.item.body
            wrapMode: Text.Wrap
            font: AppTheme.bodyLarge
            lineHeight: 1.5
            color: AppTheme.alpha(AppTheme.onSurface, 0.72)
        }
    }

    // Side by side: stage in 5 parts, copy in 6, 48 apart.
    Row {
        visible: page.layoutName === "side"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 48
        readonly property double part: (page.width - 48) / 11
        Item {
            width: parent.part * 5
            height: page.height
            SplashStage {
                readonly property double side: Math.max(200, Math.min(0.34 * page.width, 0.72 * page.height))
                objectName: page.layoutName === "side" ? "splash-stage-" + page.index : ""
                anchors.centerIn: parent
                width: side
                height: 0.78 * side
                mark: page.item.mark
            }
        }
        Item {
            width: parent.part * 6
            height: page.height
            Copy {
                large: true
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(parent.width, 520)
            }
        }
    }

    // One above the other, centred vertically.
    Column {
        visible: page.layoutName === "stacked" || page.layoutName === "copy"
        anchors.centerIn: parent
        width: page.stackWidth
        SplashStage {
            objectName: page.layoutName === "stacked" ? "splash-stage-" + page.index : ""
            visible: page.stackShowsStage
            width: page.stackWidth
            height: Math.max(108, Math.min(300, page.stageRoom))
            mark: page.item.mark
        }
        Item {
            visible: page.stackShowsStage
            width: 1
            height: Math.min(0.06 * page.height, 40)
        }
        Copy {
            width: Math.min(page.stackWidth, 520)
        }
    }

    // Compact page, laid out from the bottom of the page area.
    Item {
        id: compact
        visible: page.watch
        anchors.fill: parent
        readonly property double textWidth: !page.watch ? 0
            : Math.min(page.width, Responsive.roundSafeWidth(page.watchArea.windowWidth, page.watchArea.windowHeight,
                page.watchArea.top + page.height / 2, page.watchArea.top + page.height, 0.96))
        readonly property int bodyLines: Math.max(1, Math.min(4, Math.floor((page.height - 32.2 - 6 - 4) / 13.75)))
        readonly property double markRoom: page.height - shortTitle.height - 4 - body.height
        readonly property bool showsMark: markRoom - 6 >= 26

        Label {
            id: body
            objectName: "splash-compact-body-" + page.index
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: compact.textWidth
            text: page.item.body
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: compact.bodyLines
            elide: Text.ElideRight
            font.pixelSize: 11
            lineHeight: 1.25
            color: AppTheme.alpha(AppTheme.onSurface, 0.7)
        }
        Label {
            id: shortTitle
            anchors.bottom: body.top
            anchors.bottomMargin: 4
            anchors.horizontalCenter: parent.horizontalCenter
            width: compact.textWidth
            text: page.item.shortTitle
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: AppTheme.titleSmall
            lineHeight: 1.15
            color: AppTheme.onSurface
        }
        IntroMarkView {
            objectName: page.watch && compact.showsMark ? "splash-compact-mark-" + page.index : ""
            visible: compact.showsMark
            Accessible.ignored: true
            anchors.bottom: shortTitle.top
            anchors.bottomMargin: 6
            anchors.horizontalCenter: parent.horizontalCenter
            side: Math.max(0, Math.min(compact.markRoom - 6, 0.42 * page.height))
            width: side
            height: side
            mark: page.item.mark
        }
    }
}
