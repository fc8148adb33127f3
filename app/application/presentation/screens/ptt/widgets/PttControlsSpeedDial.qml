import QtQuick
import QtQuick.Controls
import Zelmor

// The quick controls in the talk screen's top corner: a dial button that fans out SOS, Audio
// and, when given, "Ask on".
Item {
    id: dial
    property string audioIcon
    property bool muted: false
    property bool fanDown: false
    property real maxExtent: 520
    property bool canAskSomebodyOn: false
    signal audio()
    signal sos()
    signal askSomebodyOn()

    property bool open: false
    property real progress: open ? 1 : 0
    Behavior on progress { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

    readonly property color dialColor: (open || muted) ? PttViews.dangerFor(AppTheme.dark) : PttViews.accentFor(AppTheme.dark)
    readonly property var actions: {
        var list = [
            { key: "ptt-fan-sos", icon: "SOS", label: L10n.text("ptt.sos", L10n.revision), tip: L10n.text("ptt.sos", L10n.revision),
              bg: PttViews.surfaceHighFor(AppTheme.dark), fg: PttViews.dangerFor(AppTheme.dark) },
            { key: "ptt-fan-audio", icon: muted ? "\u{1F507}\uFE0E" : audioIcon, label: "Audio", tip: "Audio",
              bg: muted ? AppTheme.alpha(PttViews.dangerFor(AppTheme.dark), 0.92) : PttViews.surfaceHighFor(AppTheme.dark),
              fg: muted ? "#FFFFFF" : AppTheme.onSurface }
        ]
        if (canAskSomebodyOn)
            list.push({ key: "ptt-ask-somebody-on", icon: "\u{1F464}+", label: "Ask on", tip: "Ask somebody onto this channel",
                        bg: PttViews.surfaceHighFor(AppTheme.dark), fg: AppTheme.onSurface })
        return list
    }

    // Closed, the dial is the button alone; the fan takes no room.
    readonly property bool fanShown: progress > 0
    implicitWidth: !fanShown ? 44 : fanDown ? Math.max(44, fanScroll.width) : dialButton.width + 10 + fanScroll.width
    implicitHeight: !fanShown ? 44 : fanDown ? dialButton.height + 10 + fanScroll.height : Math.max(44, fanScroll.height)
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: dialButton
        objectName: "ptt-speed-dial"
        anchors.left: parent.left
        anchors.top: parent.top
        width: 44; height: 44; radius: 22
        color: PttViews.surfaceFor(AppTheme.dark)
        border.width: 1.4
        border.color: dial.dialColor
        Behavior on border.color { ColorAnimation { duration: 200 } }
        Rectangle {
            anchors.centerIn: parent
            z: -1
            width: 56; height: 56; radius: 28
            color: AppTheme.alpha(dial.dialColor, 0.16)
        }
        Text {
            anchors.centerIn: parent
            text: "\u2637"
            font.pixelSize: 22
            color: dial.dialColor
            opacity: dial.open ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 160 } }
        }
        Text {
            anchors.centerIn: parent
            text: dial.fanDown ? "\u2191" : (L10n.rightToLeft ? "\u2192" : "\u2190")
            font.pixelSize: 24
            color: dial.dialColor
            opacity: dial.open ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 160 } }
        }
        Accessible.role: Accessible.Button
        Accessible.name: dial.open ? "Quick controls, open" : "Quick controls"
        MouseArea { anchors.fill: parent; onClicked: dial.open = !dial.open }
    }

    Flickable {
        id: fanScroll
        anchors.left: dial.fanDown ? dial.left : dialButton.right
        anchors.leftMargin: dial.fanDown ? 0 : 10
        anchors.top: dial.fanDown ? dialButton.bottom : dial.top
        anchors.topMargin: dial.fanDown ? 10 : 0
        width: dial.fanDown ? fanColumn.width : Math.min(fanRow.width, dial.maxExtent)
        height: dial.fanDown ? Math.min(fanColumn.height, dial.maxExtent) : fanRow.height
        contentWidth: dial.fanDown ? fanColumn.width : fanRow.width
        contentHeight: dial.fanDown ? fanColumn.height : fanRow.height
        clip: true
        flickableDirection: dial.fanDown ? Flickable.VerticalFlick : Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        visible: dial.progress > 0

        Row {
            id: fanRow
            visible: !dial.fanDown
            spacing: 10
            Repeater {
                model: dial.fanDown ? [] : dial.actions
                delegate: FanAction { action: modelData; index: model.index }
            }
        }
        Column {
            id: fanColumn
            visible: dial.fanDown
            spacing: 10
            Repeater {
                model: dial.fanDown ? dial.actions : []
                delegate: FanAction { action: modelData; index: model.index }
            }
        }
    }

    component FanAction: Item {
        id: fanAction
        property var action
        property int index
        readonly property real t: Math.max(0, Math.min(1, 3 * dial.progress - index))
        opacity: t
        enabled: dial.progress > 0
        width: dial.fanDown ? btn.width + 8 + pill.width : Math.max(btn.width, pill.width)
        height: dial.fanDown ? Math.max(btn.height, pill.height) : btn.height + 6 + pill.height
        transform: Translate {
            x: dial.fanDown ? 0 : -(1 - fanAction.t) * 12 * (L10n.rightToLeft ? -1 : 1)
            y: dial.fanDown ? -(1 - fanAction.t) * 12 : 0
        }
        CircleIconButton {
            id: btn
            objectName: fanAction.action.key
            x: dial.fanDown ? 0 : (parent.width - width) / 2
            icon: fanAction.action.icon
            label: fanAction.action.tip
            background: fanAction.action.bg
            iconColor: fanAction.action.fg
            onTapped: {
                if (fanAction.index === 0) dial.sos()
                else if (fanAction.index === 1) dial.audio()
                else dial.askSomebodyOn()
            }
        }
        Rectangle {
            id: pill
            x: dial.fanDown ? btn.width + 8 : (parent.width - width) / 2
            y: dial.fanDown ? (btn.height - height) / 2 : btn.height + 6
            width: pillText.implicitWidth + 14
            height: pillText.implicitHeight + 6
            radius: 10
            color: PttViews.surfaceFor(AppTheme.dark)
            Text {
                id: pillText
                anchors.centerIn: parent
                text: fanAction.action.label
                font.pixelSize: 12
                font.bold: true
                color: AppTheme.onSurface
            }
        }
    }
}
