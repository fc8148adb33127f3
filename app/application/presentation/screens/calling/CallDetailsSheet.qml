import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// Everything the history knows about one past call, and calling again. `details` comes from the
// history controller; `callAgain` closes the sheet first.
AdaptiveModal {
    id: sheet
    objectName: "call-details-sheet"
    property var details: ({})
    signal callAgain()
    maxWidth: 520
    // Escape closes a popup only while it holds the focus.
    focus: true

    contentComponent: Component {
        Flickable {
            implicitHeight: Math.min(body.implicitHeight + 14 + 20, sheet.parent ? sheet.parent.height * 0.9 : 600)
            contentHeight: body.implicitHeight + 14 + 20
            clip: true
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            ColumnLayout {
                id: body
                x: 18
                y: 14
                width: parent.width - 36
                spacing: 0
                RowLayout {
                    spacing: 12
                    Layout.bottomMargin: 16
                    Rectangle {
                        width: 44; height: 44; radius: 22
                        color: AppTheme.alpha(AppTheme.primary, 0.18)
                        Text {
                            objectName: "call-details-icon"
                            anchors.centerIn: parent
                            text: sheet.details.glyph || ""
                            color: sheet.details.iconError ? AppTheme.error : AppTheme.primary
                            font.pixelSize: 18
                        }
                    }
                    Label {
                        objectName: "call-details-title"
                        Layout.fillWidth: true
                        // Set, so mirrored layouts put English texts at their start.
                        horizontalAlignment: Text.AlignLeft
                        text: sheet.details.title || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.weight: Font.ExtraBold
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                }
                Repeater {
                    model: sheet.details.facts || []
                    delegate: RowLayout {
                        required property var modelData
                        objectName: "call-details-fact-" + modelData.label
                        Layout.fillWidth: true
                        Layout.topMargin: 3
                        Layout.bottomMargin: 3
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.label + ", " + modelData.value
                        Label {
                            Layout.preferredWidth: 92
                            horizontalAlignment: Text.AlignLeft
                            text: qsTr(parent.modelData.label)
                            color: AppTheme.onSurfaceVariant
                            Accessible.ignored: true
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: parent.modelData.value
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                    }
                }
                Label {
                    objectName: "call-details-on-this-call"
                    visible: sheet.details.group === true && (sheet.details.peers || []).length > 0
                    Layout.topMargin: 14
                    Layout.bottomMargin: 4
                    text: qsTr("On this call")
                    color: AppTheme.onSurfaceVariant
                    font.weight: Font.Bold
                }
                Repeater {
                    model: sheet.details.group === true ? (sheet.details.peers || []) : []
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        spacing: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.name + ", " + (modelData.answered ? "answered" : "did not answer")
                        Rectangle {
                            width: 32; height: 32; radius: 16
                            color: parent.modelData.answered ? AppTheme.alpha(AppTheme.primary, 0.2) : AppTheme.surfaceContainerHighest
                            Text {
                                anchors.centerIn: parent
                                text: parent.parent.modelData.initial
                                textFormat: Text.PlainText
                                color: AppTheme.onSurface
                                font.pixelSize: 13
                                font.weight: Font.ExtraBold
                            }
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                text: parent.parent.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                text: parent.parent.modelData.answered ? qsTr("Answered") : qsTr("Did not answer")
                                color: AppTheme.onSurfaceVariant
                                font.pixelSize: 12
                            }
                        }
                    }
                }
                Button {
                    objectName: "call-details-call-again"
                    visible: sheet.details.canCallBack === true
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    highlighted: true
                    text: sheet.details.group ? "\u{1F465}+ " + qsTr("Call the group again") : "\u{1F4DE} " + qsTr("Call back")
                    onClicked: {
                        sheet.close()
                        sheet.callAgain()
                    }
                }
                Label {
                    objectName: "call-details-not-available"
                    visible: sheet.details.canCallBack !== true
                    Layout.fillWidth: true
                    Layout.topMargin: 18
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("Calling is not available for this call.")
                    color: AppTheme.onSurfaceVariant
                }
            }
        }
    }
}
