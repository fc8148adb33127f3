import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The bar while people are picked for a group call: how many, and the call button from two on.
Rectangle {
    id: bar
    objectName: "people-pick-bar"
    property int count: 0
    signal call()
    readonly property bool narrow: width < 260
    readonly property string label: count === 0 ? (narrow ? "Pick people" : "Pick people to call")
        : count === 1 ? (narrow ? "1 picked" : "1 picked \u00B7 choose one more")
        : count + " picked"

    implicitHeight: 48
    radius: 12
    color: AppTheme.alpha(AppTheme.primary, 0.12)
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 8
        Label { text: "\u{1F465}\uFE0E"; color: AppTheme.primary; font.pixelSize: 18 }
        Label {
            objectName: "people-pick-label"
            Layout.fillWidth: true
            text: bar.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.onSurface
        }
        Button {
            objectName: "people-start-group-call"
            visible: bar.count > 1
            highlighted: true
            text: "\u260E\uFE0E " + (bar.narrow ? String(bar.count) : "Call " + bar.count)
            onClicked: bar.call()
        }
    }
}
