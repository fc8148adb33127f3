import QtQuick
import QtQuick.Window
import Zelmor

// The raised-hands pill: a waving hand, who has a hand up, and how many wait to be heard.
Item {
    id: panel
    property var names: []
    property bool tappable: false
    signal tapped()
    readonly property color amber: "#FFC107"
    readonly property string summary: PttViews.raisedHandsSummary(names)

    objectName: "ptt-raised-hands"
    visible: names.length > 0
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    height: implicitHeight
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: summary + ". " + names.length + " waiting to be heard."

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: AppTheme.alpha(panel.amber, 0.14)
        border.width: 1
        border.color: AppTheme.alpha(panel.amber, 0.55)
    }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10
        Text {
            id: hand
            anchors.verticalCenter: parent.verticalCenter
            text: "\u{1F91A}"
            font.pixelSize: 20
            // Rocks between about -0.225 and +0.225 rad, once each way every 1.6 s.
            SequentialAnimation on rotation {
                loops: Animation.Infinite
                // Nothing moves for a hidden or minimised window.
                running: panel.visible && Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
                NumberAnimation { from: -12.9; to: 12.9; duration: 1600; easing.type: Easing.InOutCubic }
                NumberAnimation { from: 12.9; to: -12.9; duration: 1600; easing.type: Easing.InOutCubic }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - hand.width - row.spacing - (chevron.visible ? chevron.width + row.spacing : 0)
            Text {
                objectName: "ptt-raised-hands-summary"
                width: parent.width
                text: panel.summary
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 14
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: AppTheme.onSurface
            }
            Text {
                width: parent.width
                text: panel.names.length === 1 ? "Waiting to be heard" : panel.names.length + " waiting to be heard"
                font: AppTheme.bodySmall
                color: AppTheme.onSurfaceVariant
            }
        }
        Text {
            id: chevron
            objectName: "ptt-raised-hands-chevron"
            visible: panel.tappable
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.rightToLeft ? "\u2039" : "\u203A"
            font.pixelSize: 22
            color: AppTheme.onSurfaceVariant
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: panel.tappable
        onClicked: panel.tapped()
    }
}
