import QtQuick
import QtQuick.Controls
import Zelmor

// Who has the floor: a card with the state icon, a headline, a hint and, when there is room,
// the floor owner and the active speaker. `view` is the floor record of the talk screen.
Item {
    id: panel
    property var view: ({})
    // The width offered by the host.
    property real offeredWidth: parent ? parent.width : 340
    readonly property bool compact: offeredWidth < 420
    readonly property color accent: view.accent || "#607D8B"

    objectName: "ptt-floor-status"
    width: Math.min(offeredWidth, 340)
    height: Math.max(56, content.implicitHeight + 16)

    Accessible.role: Accessible.StaticText
    Accessible.name: view.spoken || ""

    // A soft shadow along the edge only: the panel is translucent.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        anchors.topMargin: 0
        radius: 8 + 2
        color: "transparent"
        border.width: 3
        border.color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: AppTheme.panelColorOf(AppTheme.dark, 0.24, 0.82)
        border.width: 1
        border.color: AppTheme.alpha(panel.accent, 0.22)
    }
    Row {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        HoldHintIcon {
            id: hintIcon
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - hintIcon.width - content.spacing - (metrics.visible ? metrics.width + content.spacing : 0)
            spacing: 2
            Text {
                objectName: "ptt-floor-headline"
                width: parent.width
                text: panel.view.headline || ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.onSurface
            }
            Text {
                objectName: "ptt-floor-hint"
                width: parent.width
                text: panel.view.hint || ""
                textFormat: Text.PlainText
                font: AppTheme.bodySmall
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.onSurfaceVariant
            }
        }
        Column {
            id: metrics
            objectName: "ptt-floor-metrics"
            visible: !panel.compact
            width: 92
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            MetricText { label: L10n.text("ptt.floorOwner", L10n.revision); value: panel.view.owner || "" }
            MetricText { label: L10n.text("ptt.activeSpeaker", L10n.revision); value: panel.view.speaker || "" }
        }
    }

    component MetricText: Column {
        property string label
        property string value
        width: 92
        Text { width: parent.width; text: label; font.pixelSize: 10; color: AppTheme.onSurfaceVariant; elide: Text.ElideRight; maximumLineCount: 1 }
        Text { width: parent.width; text: value; textFormat: Text.PlainText; font.pixelSize: 12; font.bold: true; color: AppTheme.onSurface; elide: Text.ElideRight; maximumLineCount: 1 }
    }

    component HoldHintIcon: Item {
        id: icon
        property bool hintShown: false
        function setHint(value) { if (hintShown !== value) hintShown = value }
        width: 28
        height: 28
        Accessible.role: Accessible.StaticText
        Accessible.name: (panel.view.title || "") + ": " + (panel.view.hint || "")
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: AppTheme.alpha(panel.accent, 0.14)
            border.width: 1
            border.color: AppTheme.alpha(panel.accent, 0.24)
            Behavior on color { ColorAnimation { duration: 140 } }
        }
        Text {
            anchors.centerIn: parent
            text: panel.view.icon || ""
            font.pixelSize: 15
            color: panel.accent
            Behavior on color { ColorAnimation { duration: 140 } }
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onEntered: icon.setHint(true)
            onExited: icon.setHint(false)
            onPressAndHold: icon.setHint(true)
            onReleased: if (!containsMouse) icon.setHint(false)
            onCanceled: icon.setHint(false)
        }
        Rectangle {
            objectName: "ptt-floor-hint-bubble"
            x: 0
            y: icon.height - 36 - height
            width: Math.min(220, bubbleText.implicitWidth + 16)
            height: bubbleText.implicitHeight + 10
            radius: 8
            color: AppTheme.inverseSurface
            border.width: 1
            border.color: AppTheme.alpha(panel.accent, 0.24)
            opacity: icon.hintShown ? 1 : 0
            scale: icon.hintShown ? 1 : 0.96
            transformOrigin: Item.BottomLeft
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 110 } }
            Behavior on scale { NumberAnimation { duration: 110 } }
            Text {
                id: bubbleText
                anchors.centerIn: parent
                width: Math.min(204, implicitWidth)
                text: (panel.view.title || "") + ": " + (panel.view.hint || "")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 11
                color: AppTheme.onInverseSurface
            }
        }
    }
}
