import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The teammate finder: pick a person, and a compass dial shows which way to walk, how far it is
// and how fresh their position is.
Item {
    id: screen
    objectName: "teammateFinderScreen"

    property RoutePage page
    property TeammateFinderController controller: TeammateFinderController {
        objectName: "teammateFinderController"
        target: screen.page ? screen.page.inputs.target : undefined
    }

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.primary

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; AppRouter.pop() }
    Keys.onEscapePressed: (event) => { event.accepted = true; AppRouter.pop() }
    Component.onCompleted: Qt.callLater(controller.start)

    AppBackground { anchors.fill: parent }

    // A centred message: icon, title, text.
    component Message: ColumnLayout {
        property string icon
        property string title
        property string text
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 10
        Label { Layout.alignment: Qt.AlignHCenter; text: parent.icon; font.pixelSize: 44; color: AppTheme.onSurfaceVariant }
        Label {
            objectName: "finderMessageTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.title
            font: AppTheme.titleMedium
            color: AppTheme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.text
            font: AppTheme.bodyMedium
            color: AppTheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }

    // A rounded panel with an icon and a small text.
    component Note: Rectangle {
        property string icon
        property string text
        Layout.fillWidth: true
        Layout.topMargin: 10
        implicitHeight: noteRow.implicitHeight + 20
        radius: 13
        color: AppTheme.surfaceContainerHighest
        RowLayout {
            id: noteRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            Label { text: parent.parent.icon; font.pixelSize: 18; color: AppTheme.onSurfaceVariant; Layout.alignment: Qt.AlignTop }
            Label {
                Layout.fillWidth: true
                text: parent.parent.text
                font: AppTheme.bodySmall
                color: AppTheme.onSurface
                horizontalAlignment: Text.AlignLeft // set, so it mirrors beside its icon
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            background: Rectangle { color: "transparent" }
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "finderBack"
                    text: L10n.rightToLeft ? "\u2192" : "\u2190"
                    onClicked: AppRouter.pop()
                }
                Label {
                    Layout.fillWidth: true
                    text: "Find a teammate"
                    // Set, so the mirrored bar mirrors it too: left to itself, English text keeps to the left.
                    horizontalAlignment: Text.AlignLeft
                    font: AppTheme.titleLarge
                    color: AppTheme.onSurface
                    elide: Text.ElideRight
                }
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "finderLoading"
                anchors.centerIn: parent
                visible: screen.controller.loading
                running: visible
            }
            Message {
                objectName: "finderNotAllowed"
                visible: !screen.controller.loading && screen.controller.notAllowed
                icon: "\u2298"
                title: "The compass is not available"
                text: "Your operator has not given this account the finder."
            }
            Message {
                objectName: "finderNobody"
                visible: !screen.controller.loading && !screen.controller.notAllowed && screen.controller.targets.length === 0
                icon: "\u263A\u263A"
                title: "Nobody to find"
                text: "There is nobody you are allowed to be walked to yet."
            }

            Flickable {
                id: finder
                objectName: "finderBody"
                anchors.fill: parent
                visible: !screen.controller.loading && !screen.controller.notAllowed && screen.controller.targets.length > 0
                contentHeight: column.implicitHeight + 12 + 24
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                ColumnLayout {
                    id: column
                    y: 12
                    x: (finder.width - width) / 2
                    width: Math.min(finder.width - 40, 520)
                    spacing: 0

                    ComboBox {
                        id: picker
                        objectName: "finderPicker"
                        Layout.fillWidth: true
                        model: screen.controller.targets
                        textRole: "label"
                        valueRole: "id"
                        currentIndex: screen.controller.chosenIndex
                        onActivated: (index) => screen.controller.choose(index)
                        Label {
                            anchors.left: parent.left
                            anchors.bottom: parent.top
                            text: "Who are you looking for"
                            font: AppTheme.bodySmall
                            color: AppTheme.onSurfaceVariant
                        }
                    }

                    Item {
                        readonly property double side: screen.controller.dialSide(body.width, body.height)
                        Layout.topMargin: 18
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: side
                        Layout.preferredHeight: side

                        TeammateFinderDial {
                            objectName: "finderDial"
                            anchors.fill: parent
                            faceColor: AppTheme.surfaceContainerHighest
                            ringColor: AppTheme.outlineVariant
                            markColor: AppTheme.onSurfaceVariant
                            primaryColor: AppTheme.primary
                            roseRotation: screen.controller.roseRotation
                            hasArrow: screen.controller.hasArrow
                            arrowAngle: screen.controller.arrowAngle
                            trust: screen.controller.trust
                        }
                        Column {
                            anchors.centerIn: parent
                            Label {
                                objectName: "finderDistance"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: screen.controller.distanceText
                                font.pixelSize: 28
                                font.weight: Font.DemiBold
                                color: AppTheme.onSurface
                            }
                            Label {
                                objectName: "finderBearing"
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: text.length > 0
                                text: screen.controller.bearingText
                                font: AppTheme.bodySmall
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                    }

                    Item { Layout.preferredHeight: 16 }

                    Note {
                        objectName: "finderFreshness"
                        visible: screen.controller.freshnessText.length > 0
                        Layout.topMargin: 0
                        icon: ({ district: "\u25CE", live: "\u25CF", recent: "\u25F7", seenNearby: "\u21BA", stale: "\u21BA", nothing: "?" })[screen.controller.freshnessIcon] || ""
                        text: screen.controller.freshnessText
                    }
                    Note {
                        objectName: "finderCompassDisturbed"
                        visible: screen.controller.compassDisturbed
                        icon: "\u2316"
                        text: "Something nearby is pulling the compass. Move away from metal or a vehicle, and wave the phone in a figure of eight."
                    }
                    Note {
                        objectName: "finderNoCompass"
                        visible: screen.controller.noCompass
                        icon: "\u27F2"
                        text: "This device has no compass, so north is up and the arrow shows the direction on a map rather than from where you stand."
                    }
                    Note {
                        objectName: "finderNote"
                        visible: screen.controller.note.length > 0
                        icon: "\u2601"
                        text: screen.controller.note
                    }
                }
            }
        }
    }
}
