import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Which features the branch operator turned on or off, what changed since the last look, and
// where the user stands by rank. Opening it marks everything seen.
Page {
    id: page
    objectName: "appFeaturesPage"
    background: Rectangle { color: AppTheme.pageBackground }
    header: Item {
        implicitHeight: pageHeader.implicitHeight
        AppSectionHeader {
            id: pageHeader
            x: 12
            width: parent.width - 24
            title: L10n.text("features.header", L10n.revision)
            onBack: AppRouter.depth > 1 ? function() { AppRouter.pop() } : null
        }
    }

    AppFeaturesController { id: controller }

    component GroupTitle: ColumnLayout {
        property string title
        property string line
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 2
        Label { text: title.toUpperCase(); font.pixelSize: 12; font.bold: true; font.letterSpacing: L10n.rightToLeft ? 0 : 1.2; color: AppTheme.onSurfaceVariant }
        Label { visible: line !== ""; text: line; font: AppTheme.bodySmall; color: AppTheme.onSurfaceVariant; wrapMode: Text.Wrap; Layout.fillWidth: true }
    }

    component CapabilityRow: AppCard {
        property var status: ({})
        property bool highlighted: false
        objectName: "capability-" + (status.key || "") + (highlighted ? "-changed" : "")
        Layout.fillWidth: true
        implicitHeight: rowLayout.implicitHeight + 20
        border.color: highlighted ? AppTheme.primary : AppTheme.border
        RowLayout {
            id: rowLayout
            anchors.fill: parent
            anchors.margins: 10
            spacing: 12
            Rectangle {
                width: 36; height: 36; radius: 8
                color: status.on ? AppTheme.alpha(AppTheme.primary, 0.15) : AppTheme.alpha(AppTheme.onSurfaceVariant, 0.12)
                Label { anchors.centerIn: parent; text: status.icon || "\u2022"; color: status.on ? AppTheme.primary : AppTheme.onSurfaceVariant }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    Label {
                        text: status.title || ""
                        textFormat: Text.PlainText
                        font.bold: true
                        color: status.on ? AppTheme.onSurface : AppTheme.alpha(AppTheme.onSurface, 0.55)
                    }
                    Label {
                        objectName: "change-tag"
                        visible: (status.tag || "") !== ""
                        text: status.tag === "new" ? L10n.text("features.new", L10n.revision) : L10n.text("features.removed", L10n.revision)
                        font.pixelSize: 11; font.bold: true
                        color: status.tag === "new" ? AppTheme.primary : AppTheme.error
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: status.description || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                }
            }
            Label {
                text: status.on ? "\u2713 " + L10n.text("features.on", L10n.revision) : "\u2212 " + L10n.text("features.off", L10n.revision)
                color: status.on ? AppTheme.primary : AppTheme.onSurfaceVariant
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        ColumnLayout {
            id: column
            width: Math.min(page.width - 32, 720)
            x: (page.width - width) / 2
            y: 16
            spacing: 8

            // Summary
            AppCard {
                objectName: "featuresSummary"
                Layout.fillWidth: true
                implicitHeight: summary.implicitHeight + 24
                RowLayout {
                    id: summary
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    Label { text: "\uD83D\uDEE1"; font.pixelSize: 26 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "featuresCount"
                            text: L10n.format("features.count", { "on": controller.onCount, "total": controller.total }, L10n.revision)
                            font: AppTheme.titleMedium
                        }
                        Label {
                            objectName: "featuresOff"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: AppTheme.onSurfaceVariant
                            readonly property int off: controller.total - controller.onCount
                            text: off === 0 ? L10n.text("features.allOn", L10n.revision)
                                : L10n.format(off === 1 ? "features.oneOff" : "features.manyOff", { "n": off }, L10n.revision)
                        }
                    }
                }
            }

            GroupTitle {
                visible: controller.rank > 0
                title: L10n.text("features.whereYouStand", L10n.revision)
                line: L10n.text("features.whereYouStandLine", L10n.revision)
            }
            AppCard {
                objectName: "standingRow"
                visible: controller.rank > 0
                Layout.fillWidth: true
                implicitHeight: standing.implicitHeight + 24
                border.width: controller.standingChanged ? 1.6 : 1
                border.color: controller.standingChanged ? AppTheme.primary : AppTheme.border
                RowLayout {
                    id: standing
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    Rectangle {
                        width: 42; height: 42; radius: 21
                        color: "transparent"
                        border.width: 3
                        border.color: AppTheme.primary
                        Label { anchors.centerIn: parent; text: controller.rank; font.bold: true; color: AppTheme.onSurface }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label {
                            text: L10n.format("features.rankLabel", { "n": controller.rank }, L10n.revision)
                            font.bold: true
                            color: AppTheme.onSurface
                        }
                        Label {
                            objectName: "standingLine"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            font: AppTheme.bodySmall
                            color: AppTheme.onSurfaceVariant
                            text: controller.teamRank < 1 ? L10n.text("features.noTeam", L10n.revision)
                                : L10n.format("features.teamRank", { "team": controller.teamName.trim() === "" ? L10n.text("features.yourTeam", L10n.revision) : controller.teamName, "n": controller.teamRank }, L10n.revision)
                        }
                    }
                    Label {
                        visible: controller.standingChanged
                        text: L10n.text("features.changed", L10n.revision)
                        font.pixelSize: 11; font.bold: true
                        color: AppTheme.primary
                    }
                }
            }

            GroupTitle {
                visible: controller.changed.length > 0
                title: L10n.text("features.justChanged", L10n.revision)
                line: L10n.text("features.justChangedLine", L10n.revision)
            }
            Repeater {
                model: controller.changed
                delegate: CapabilityRow { status: modelData; highlighted: true }
            }

            Repeater {
                model: controller.groups
                delegate: ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    GroupTitle { title: L10n.text("features.area." + modelData.area, L10n.revision); line: "" }
                    Repeater {
                        model: modelData.rows
                        delegate: CapabilityRow { status: modelData }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 8
                Label { text: "\u2139"; color: AppTheme.onSurfaceVariant }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurfaceVariant
                    text: L10n.text("features.footnote", L10n.revision)
                }
            }
        }
    }
}
