import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The sign-in page's frame: the trusted-route panel beside (wide) or above (compact) the form.
Item {
    id: view
    objectName: "cli004-workflow-view"

    property bool trustedReady: false
    property string routeLabel
    property string diagnosticCode
    property bool requestMode: false
    property Component formCard
    signal changeSetup()

    readonly property double usableWidth: Math.min(width, 1080)
    readonly property bool wide: usableWidth >= 900

    AppBackground { anchors.fill: parent }

    component Badge: Rectangle {
        id: badge
        property string symbol
        property string label
        property color tint
        implicitWidth: Math.min(badgeRow.implicitWidth + 20, 220)
        implicitHeight: badgeRow.implicitHeight + 12
        radius: 14
        color: AppTheme.alpha(tint, 0.12)
        RowLayout {
            id: badgeRow
            anchors.fill: parent
            anchors.margins: 6
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 6
            Label { text: badge.symbol; color: badge.tint }
            Label {
                Layout.fillWidth: true
                text: badge.label
                color: badge.tint
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    Component {
        id: panel
        AppCard {
            objectName: "cli004-workflow-panel"
            radius: 26
            implicitHeight: panelColumn.implicitHeight + 40
            ColumnLayout {
                id: panelColumn
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                Flow {
                    Layout.fillWidth: true
                    spacing: 10
                    Badge {
                        objectName: "cli004-trust-badge"
                        symbol: view.trustedReady ? "\u2714" : "\u26E8"
                        label: L10n.text(view.trustedReady ? "cli004.auth.workflow.badge.trustedReady" : "cli004.auth.workflow.badge.bootstrapRequired", L10n.revision)
                        tint: view.trustedReady ? AppTheme.primary : AppTheme.error
                    }
                    Badge {
                        symbol: view.requestMode ? "\u2691" : "\u2192"
                        label: L10n.text(view.requestMode ? "cli004.auth.workflow.badge.requestMode" : "cli004.auth.workflow.badge.loginMode", L10n.revision)
                        tint: AppTheme.secondary
                    }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: L10n.text("cli004.auth.workflow.title", L10n.revision)
                    font: AppTheme.titleLarge
                    color: AppTheme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: L10n.text("cli004.auth.workflow.subtitle", L10n.revision)
                    color: AppTheme.onSurfaceVariant
                }
                Rectangle {
                    id: routeTile
                    readonly property color tint: view.trustedReady ? AppTheme.primary : AppTheme.error
                    Layout.fillWidth: true
                    implicitHeight: routeRow.implicitHeight + 20
                    radius: 16
                    color: AppTheme.alpha(tint, 0.08)
                    RowLayout {
                        id: routeRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 10
                        Rectangle {
                            width: 40; height: 40; radius: 12
                            color: AppTheme.alpha(routeTile.tint, 0.16)
                            Label { anchors.centerIn: parent; text: "\u2B21"; color: routeTile.tint }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "cli004-route-label"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: view.routeLabel.length > 0 ? view.routeLabel : L10n.text("cli004.auth.workflow.route.missingTitle", L10n.revision)
                                font.bold: true
                                color: AppTheme.onSurface
                            }
                            Label {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                font: AppTheme.bodySmall
                                color: AppTheme.onSurfaceVariant
                                text: L10n.text(view.trustedReady ? "cli004.auth.workflow.route.readySubtitle" : "cli004.auth.workflow.route.pendingSubtitle", L10n.revision)
                            }
                        }
                    }
                }
                Label {
                    visible: view.diagnosticCode.length > 0
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    color: AppTheme.onSurfaceVariant
                    text: L10n.format("cli004.auth.workflow.diagnostic", { "code": view.diagnosticCode }, L10n.revision)
                }
                Button {
                    objectName: "cli004-change-setup-button"
                    text: "\u21C4  " + L10n.text("cli004.auth.workflow.changeTrustedSetup", L10n.revision)
                    flat: true
                    onClicked: view.changeSetup()
                }
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        contentHeight: layout.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        GridLayout {
            id: layout
            objectName: view.wide ? "cli004-layout-wide" : "cli004-layout-compact"
            y: 20
            width: Math.min(scroller.width, 1080)
            x: (scroller.width - width) / 2
            columns: view.wide ? 2 : 1
            columnSpacing: 22
            rowSpacing: 18
            Loader {
                sourceComponent: panel
                Layout.fillWidth: true
                Layout.preferredWidth: view.wide ? 9 : 1
                Layout.alignment: Qt.AlignTop
            }
            Loader {
                sourceComponent: view.formCard
                Layout.fillWidth: true
                Layout.preferredWidth: view.wide ? 10 : 1
                Layout.alignment: Qt.AlignTop
            }
        }
    }
}
